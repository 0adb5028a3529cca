<?php
// The server scripts on the hosting stack, placed the way the installer places them: uploaded
// over FTP into a work folder with "modetestdir" made over FTP, then asked over HTTP under
// Apache with mod_php. testmode must report the modes vsftpd gave the uploads; transfer-loader
// fetches from the download double on https://127.0.0.3 (test CA); the report double on
// https://127.0.0.4 stores a posted report. Skipped (77) when no stack runs.

declare(strict_types=1);
require __DIR__ . '/lib/ServerTestKit.php';

$envFile = getenv('TESSALY_HOSTING_ENV') ?: '/tmp/tessaly-hosting.env';
if (!is_file($envFile)) {
    ServerTestKit::skip("no hosting stack running ($envFile is missing; run tests/hosting/hostingctl start)");
}
$env = [];
foreach (file($envFile, FILE_IGNORE_NEW_LINES) as $line) {
    if (preg_match('/^([A-Z0-9_]+)=(.*)$/', $line, $m) === 1) {
        $env[$m[1]] = $m[2];
    }
}
foreach (['TESSALY_FTP_HOST', 'TESSALY_NETRC', 'TESSALY_WEB_ROOT', 'TESSALY_HTTP_URL', 'TESSALY_TEST_CA', 'TESSALY_DOUBLES_DATA',
    'TESSALY_DOWNLOAD_URL', 'TESSALY_REPORT_HTTPS_URL'] as $name) {
    if (!isset($env[$name]) || $env[$name] === '') {
        fwrite(STDERR, "$envFile lacks $name\n");
        exit(1);
    }
}
if (!is_dir($env['TESSALY_WEB_ROOT'])) {
    fwrite(STDERR, "$envFile names a stack whose folder is gone; restart it with hostingctl start\n");
    exit(1);
}
ServerTestKit::requireTool('curl');
$probe = @fsockopen($env['TESSALY_FTP_HOST'], (int)($env['TESSALY_FTP_PORT'] ?? 21), $errno, $error, 3);
if ($probe === false) {
    ServerTestKit::skip('the hosting stack in ' . $envFile . ' does not answer: ' . $error);
}
fclose($probe);

$kit = new ServerTestKit();
$token = 'server-test-' . getmypid() . '-' . bin2hex(random_bytes(3));
$package = "public_html/$token";
$work = "$package/kdr-work-dir-" . sprintf('%012d', random_int(0, 999999999999));
$ftp = "ftp://{$env['TESSALY_FTP_HOST']}:" . ($env['TESSALY_FTP_PORT'] ?? '21');
$curl = 'curl -sS --max-time 30 --netrc-file ' . escapeshellarg($env['TESSALY_NETRC']);
$ftpRun = function (string $arguments) use ($curl): void {
    exec("$curl $arguments 2>&1", $out, $rc);
    if ($rc !== 0) {
        throw new RuntimeException("curl $arguments failed:\n" . implode("\n", $out));
    }
};
register_shutdown_function(function () use ($env, $token): void {
    // The scripts ran as the account's user, so its files are all the account's.
    ServerTestKit::removeTree("{$env['TESSALY_WEB_ROOT']}/$token");
});

// ---------------------------------------------------------------- placed as the installer does

$localSettings = "{$kit->scratch}/config-test.local.php";
file_put_contents($localSettings, "<?php\nreturn ['download_hosts' => ['127.0.0.3'], 'download_cafile' => "
    . var_export($env['TESSALY_TEST_CA'], true) . "];\n");
ServerTestKit::$key = bin2hex(random_bytes(32));
$keyFile = $kit->write("{$kit->scratch}/tessaly-key.php", ServerTestKit::keyFileText(ServerTestKit::$key));
$ftpRun('--ftp-create-dirs -T ' . escapeshellarg($keyFile) . ' ' . escapeshellarg("$ftp/$work/tessaly-key.php"));
foreach (['ping.php', 'config-test.php', 'encoded-test-1.php', 'encoded-test-2.php'] as $script) {
    $ftpRun('--ftp-create-dirs -T ' . escapeshellarg("{$kit->source}/server/$script") . ' ' . escapeshellarg("$ftp/$work/$script"));
}
$ftpRun('-T ' . escapeshellarg($localSettings) . ' ' . escapeshellarg("$ftp/$work/config-test.local.php"));
$ftpRun('-o /dev/null ' . escapeshellarg("$ftp/") . ' -Q ' . escapeshellarg("MKD $work/modetestdir") . ' -Q ' . escapeshellarg("MKD $work/tmp")
    . ' -Q ' . escapeshellarg("MKD $package/quarvel"));

$url = "{$env['TESSALY_HTTP_URL']}/$token/" . basename($work);
$script = "$url/config-test.php";
$local = "{$env['TESSALY_WEB_ROOT']}/$token/" . basename($work);

// Under Apache too, nobody but the installer gets an answer or an action.
$ftpRun('-T ' . escapeshellarg($keyFile) . ' ' . escapeshellarg("$ftp/$package/index.php"));
foreach (['ping.php?cmd=ping', 'config-test.php?cmd=get-env-info', 'config-test.php?cmd=delete-files&paths=index.php',
    'encoded-test-1.php?cmd=version'] as $request) {
    $reply = ServerTestKit::anonymous("$url/$request");
    $kit->same([403, 'FORBIDDEN'], [$reply['status'], $reply['body']], "an anonymous $request is refused under Apache");
}
clearstatcache();
$kit->check(is_file("{$env['TESSALY_WEB_ROOT']}/$token/index.php"), 'the anonymous delete-files deleted nothing');
$kit->same('', ServerTestKit::anonymous("$url/tessaly-key.php")['body'], 'the key file shows nothing under Apache');

$kit->same('pong', ServerTestKit::get("$url/ping.php?cmd=ping"), 'ping answers exactly "pong" under Apache');
$kit->same('NO LOADER', ServerTestKit::get("$url/encoded-test-1.php?cmd=version"), 'no loader on the stack');

clearstatcache();
$expected = sprintf('%d:%d', fileperms("$local/config-test.php") & 0777, fileperms("$local/modetestdir") & 0777);
$kit->same($expected, ServerTestKit::get("$script?cmd=testmode"), "testmode reports the modes vsftpd gave ($expected)");
$kit->same(PHP_MAJOR_VERSION . '.' . PHP_MINOR_VERSION . '.' . PHP_RELEASE_VERSION, ServerTestKit::get("$script?cmd=php-version"),
    'php-version is the PHP of the stack');
$kit->same(php_uname(), ServerTestKit::get("$script?cmd=e"), 'e is the machine\'s uname');
$kit->contains('Apache', ServerTestKit::get("$script?cmd=server-software"), 'server-software names Apache');
$kit->same('0', ServerTestKit::get("$script?cmd=cgi"), 'mod_php is not CGI');
$kit->same('1', ServerTestKit::get("$script?cmd=can-write"), 'PHP runs as the account and may write');
$kit->same('1', ServerTestKit::get("$script?cmd=test-url-open"), 'the stack allows URL opening');
$system = json_decode(ServerTestKit::get("$url/loader-test.php?cmd=get-env-info"), true);
$kit->same('apache2handler', $system['php_sapi'] ?? null, 'loader-test.php answers System Data under Apache');

// ---------------------------------------------------------------- loader from the download double

$transfer = function (string $domain) use ($script, $work, $token): string {
    return ServerTestKit::get("$script?cmd=transfer-loader&domain=" . rawurlencode($domain) . '&work-dir=' . rawurlencode(substr($work, 12))
        . "&attempt=0&package-folder=$token");
};
$kit->same('OK', ServerTestKit::get("{$env['TESSALY_DOWNLOAD_URL']}/kdr/loader-controller-4.php?cmd=test"),
    'the download double answers cmd=test under /kdr');
$reply = $transfer('127.0.0.3/kdr');
$kit->contains('LOADERS INSTALLED', $reply, 'transfer-loader fetches from https://127.0.0.3/kdr');
$kit->check(preg_match('/^\(\d+\/\d+\)$/m', $reply) === 1, 'with progress lines', $reply);
$quarvel = "{$env['TESSALY_WEB_ROOT']}/$token/quarvel";
clearstatcache();
$kit->check(is_file("$quarvel/loaders/quarvel_loader_lin_x86-64.so"), 'the loader is in the package\'s quarvel folder');
$kit->contains('Loader not installed yet', ServerTestKit::get("{$env['TESSALY_HTTP_URL']}/$token/quarvel/loader-wizard.php"),
    'the unpacked loader-wizard.php runs');
$lines = ServerTestKit::timedLines("$script?cmd=transfer-loader&domain=" . rawurlencode('127.0.0.3/mode-slow') . "&work-dir=x&attempt=0&package-folder=$token");
$progress = array_values(array_filter($lines, function (array $line): bool {
    return preg_match('/^\(\d+\/\d+\)$/', $line[1]) === 1;
}));
$kit->check($progress !== [] && end($lines)[0] - $progress[0][0] > 0.5, 'Apache passes progress on while the download runs');
$reply = $transfer('127.0.0.3/mode-no-platform');
$kit->contains('INSTALLER-FAIL LOADERS NOT AVAILABLE', $reply, 'an unknown platform gives the LOADERS NOT AVAILABLE token');
$reply = $transfer('127.0.0.4/kdr');
$kit->contains('INSTALLER-FAIL', $reply, 'a host not on the list is refused');

$kit->contains('LOADER FOLDER EMPTIED', ServerTestKit::get("$script?cmd=empty-loaders-dir"), 'empty-loaders-dir empties quarvel');
$kit->same("DELETED " . basename($work) . "/loader-test.php", ServerTestKit::get("$script?cmd=delete-files&paths=" . basename($work) . '/loader-test.php'),
    'delete-files removes what the script left');

// ---------------------------------------------------------------- report double

$name = "reporter-$token";
$body = "name=$name&email=a%40example.com&tel=&msg=Upload%20failed&log=line%201&package-name=Demo&manufacturernot%20set&manufacturer-email&";
$before = glob("{$env['TESSALY_DOUBLES_DATA']}/reports/*.json") ?: [];
exec("curl -sS --max-time 30 --cacert " . escapeshellarg($env['TESSALY_TEST_CA']) . ' --data-binary ' . escapeshellarg($body) . ' '
    . escapeshellarg("{$env['TESSALY_REPORT_HTTPS_URL']}/kdr/mailer.php"), $answer, $rc);
$kit->same('OK', implode("\n", $answer), 'the report double answers OK over https');
$mine = array_values(array_filter(array_diff(glob("{$env['TESSALY_DOUBLES_DATA']}/reports/*.json") ?: [], $before), function (string $file) use ($name): bool {
    return strpos((string)file_get_contents($file), $name) !== false;
}));
$kit->same(1, count($mine), 'the report is stored');
$saved = json_decode((string)@file_get_contents($mine[0] ?? ''), true) ?? [];
$kit->same(['name' => $name, 'email' => 'a@example.com', 'tel' => '', 'msg' => 'Upload failed', 'log' => 'line 1', 'package-name' => 'Demo',
    'manufacturer' => 'not set', 'manufacturer-email' => ''], $saved['fields'] ?? null, 'with its fields');
foreach ($mine as $file) {
    @unlink($file);
}
