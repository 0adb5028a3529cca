<?php
// transfer-loader of the configuration script against the download site double over real TLS:
// the archive lands in the package's "quarvel" folder with progress lines on the way; every
// failure answers the token the installer decides by (ERROR:, TAR ERROR, INSTALLER-FAIL with
// LOADERS NOT AVAILABLE or OPEN-URL-READ) and leaves nothing unpacked; hosts outside the
// allow-list, untrusted certificates, digest mismatches and escaping member names are refused.

declare(strict_types=1);
require __DIR__ . '/lib/ServerTestKit.php';

ServerTestKit::requireTool('socat');
ServerTestKit::requireTool('openssl');
$kit = new ServerTestKit();

// The download site: the double behind a TLS front whose certificate a test CA signed.
$data = "{$kit->scratch}/doubles-data";
mkdir($data, 0755);
$kit->giveToServer($data);
[$ca, $cert, $key] = $kit->makeCertificates('127.0.0.7');
$plain = $kit->serve("{$kit->source}/tests/hosting/www-download", '127.0.0.7', [], ['TESSALY_DOUBLES_DATA' => $data],
    __DIR__ . '/download-router.php');
$host = $kit->tlsFront('127.0.0.7', $plain, $cert, $key);

$site = $kit->makeSite('transfer');
$settings = "<?php\nreturn ['download_hosts' => ['downloads.quarvel.com', " . var_export($host, true) . "], 'download_cafile' => "
    . var_export($ca, true) . "];\n";
$kit->write("{$site['work']}/config-test.local.php", $settings);
$kit->giveToServer($site['web']);
$base = $kit->serve($site['web']);
$script = $base . $site['workPath'] . '/config-test.php';
$quarvel = "{$site['package']}/quarvel";
$tmpFile = "{$site['work']}/tmp/127.0.0.7.tmp";

$transfer = function (string $domain, ?string $url = null) use ($script): string {
    $query = 'cmd=transfer-loader&domain=' . $domain . '&work-dir=shop%2Fkdr-work-dir-123456789012&attempt=0&package-folder=shop';
    return ServerTestKit::get(($url ?? $script) . '?' . $query);
};
// The package folder as the installer left it, with an empty loader folder.
$reset = function () use ($kit, $site, $quarvel): void {
    ServerTestKit::removeTree($quarvel);
    mkdir($quarvel, 0777);
    foreach (glob("{$site['work']}/tmp/*") ?: [] as $file) {
        unlink($file);
    }
    $kit->giveToServer($quarvel);
};
// Everything below the scratch folder, to prove a refused transfer wrote nothing anywhere.
$tree = function () use ($kit): array {
    $names = [];
    $walk = new RecursiveIteratorIterator(new RecursiveDirectoryIterator($kit->scratch, FilesystemIterator::SKIP_DOTS),
        RecursiveIteratorIterator::SELF_FIRST);
    foreach ($walk as $path => $info) {
        if (strpos($path, '/doubles-data/') === false && substr($path, -4) !== '.log') {
            $names[] = substr($path, strlen($kit->scratch));
        }
    }
    sort($names);
    return $names;
};
// What the installer does with a reply, in its order of tokens.
$outcome = function (string $reply): string {
    if (strpos($reply, 'ERROR:') !== false) {
        return 'error';
    }
    if (strpos($reply, 'TAR ERROR') !== false) {
        return 'tar';
    }
    if (strpos($reply, 'INSTALLER-FAIL') !== false) {
        if (strpos($reply, 'LOADERS NOT AVAILABLE') !== false) {
            return 'no-loaders';
        }
        return strpos($reply, 'OPEN-URL-READ') !== false ? 'no-url-open' : 'fail';
    }
    return strpos($reply, '404 Not Found') !== false ? 'missing' : 'success';
};

// ---------------------------------------------------------------- success

foreach (['kdr', 'mode-large'] as $folder) {
    $reset();
    $reply = $transfer("$host/$folder");
    $kit->same('success', $outcome($reply), "transfer from $folder succeeds");
    $kit->contains('LOADERS INSTALLED', $reply, "$folder: the reply says so");
    clearstatcache();
    foreach (['loaders/quarvel_loader_lin_x86-64.so', 'README.txt', 'loader-wizard.php'] as $file) {
        $kit->check(is_file("$quarvel/$file"), "$folder: quarvel/$file unpacked");
    }
    $kit->contains('Fake Quarvel loader for PHP ' . PHP_MAJOR_VERSION . '.' . PHP_MINOR_VERSION,
        (string)@file_get_contents("$quarvel/loaders/quarvel_loader_lin_x86-64.so"), "$folder: the loader was built for this PHP");
    $kit->check(!file_exists($tmpFile), "$folder: the download in tmp is removed");

    preg_match_all('/\((\d+)\/(\d+)\)/', $reply, $progress, PREG_SET_ORDER);
    $kit->check(count($progress) >= 2, "$folder: progress lines (done/total) are streamed", $reply);
    $last = end($progress) ?: [0, -1, -2];
    $kit->same($last[2], $last[1], "$folder: the last progress line is complete");
    if ($folder === 'mode-large') {
        $kit->check(count($progress) > 5, 'a large archive reports progress on the way');
    }
}

// Progress reaches the installer while the download runs, not in one piece at the end.
$reset();
$lines = ServerTestKit::timedLines("$script?cmd=transfer-loader&domain=" . rawurlencode("$host/mode-slow") . '&work-dir=x&attempt=0&package-folder=shop');
$firstProgress = null;
foreach ($lines as [$time, $line]) {
    if ($firstProgress === null && preg_match('/^\(\d+\/\d+\)$/', $line) === 1) {
        $firstProgress = $time;
    }
}
$end = end($lines)[0] ?? 0;
$kit->contains('LOADERS INSTALLED', implode("\n", array_column($lines, 1)), 'a slow download succeeds');
$kit->check($firstProgress !== null && $end - $firstProgress > 0.5, 'its first progress line arrives while the download runs',
    sprintf('first progress %.2f s before the end', $end - (float)$firstProgress));

// What is unpacked is what was checked: an archive put in place of the download while it still
// arrives (by anyone who may write in tmp) is neither checked nor unpacked.
$reset();
$planted = $kit->write("{$kit->scratch}/planted.tar.gz",
    ServerTestKit::tarGz(['quarvel/' => '', 'quarvel/planted.php' => "<?php echo 'planted';\n"]));
$in = fopen("$script?cmd=transfer-loader&domain=" . rawurlencode("$host/mode-slow") . '&work-dir=x&attempt=0&package-folder=shop',
    'rb', false, stream_context_create(['http' => ['timeout' => 60, 'header' => 'X-Tessaly-Key: ' . ServerTestKit::$key . "\r\n"]]));
$reply = '';
$swapped = false;
while (($line = fgets($in)) !== false) {
    $reply .= $line;
    if (!$swapped && preg_match('/^\(\d+\/\d+\)$/', rtrim($line)) === 1) {
        clearstatcache();
        $swapped = is_file($tmpFile) && copy($planted, "$tmpFile.planted") && rename("$tmpFile.planted", $tmpFile);
    }
}
fclose($in);
$kit->check($swapped, 'the download in tmp was replaced while it arrived');
$kit->contains('LOADERS INSTALLED', $reply, 'the transfer goes on with the download it checked');
clearstatcache();
$kit->check(!file_exists("$quarvel/planted.php"), 'the replacement is not unpacked');
$kit->contains('Fake Quarvel loader', (string)@file_get_contents("$quarvel/loaders/quarvel_loader_lin_x86-64.so"),
    'the checked archive is');

// The System Data posted to the site is what loader-test.php answers.
$records = glob("$data/loader-controller/*.json") ?: [];
$posted = json_decode((string)@file_get_contents((string)end($records)), true);
$kit->same('application/json', $posted['content_type'] ?? null, 'System Data is posted as JSON');
$kit->same(json_decode(ServerTestKit::get("$script?cmd=get-env-info"), true),
    json_decode($posted['system_data'] ?? 'null', true), 'the posted System Data is the get-env-info answer');

// ---------------------------------------------------------------- failures

$before = null;
$cases = [
    // domain => [installer outcome, words in the reply, why]
    ["$host/mode-no-platform", 'no-loaders', 'no loader for this platform'],
    ["$host/mode-error", 'error', 'the site refuses with ERROR:'],
    ["$host/mode-http-500", 'fail', 'the site fails with HTTP 500'],
    ["$host/mode-bad-digest", 'error', 'an archive that does not match its digest'],
    ["$host/mode-no-digest", 'error', 'an archive without a digest'],
    ["$host/mode-traversal", 'tar', 'a member with ".."'],
    ["$host/mode-absolute", 'tar', 'an absolute member name'],
    ["$host/mode-outside", 'tar', 'a member outside quarvel/'],
    ["$host/mode-symlink", 'tar', 'a symbolic link member'],
    ["$host/mode-not-gzip", 'tar', 'a reply that is no archive'],
    ['127.0.0.8/kdr', 'fail', 'a host that is not allowed'],
    ['downloads.quarvel.com@127.0.0.7/kdr', 'fail', 'a host with user information'],
    ["$host/../kdr", 'fail', 'a path with ".."'],
    ['', 'fail', 'no host'],
];
foreach ($cases as [$domain, $expected, $why]) {
    $reset();
    $before = $before ?? $tree();
    $reply = $transfer(rawurlencode($domain));
    $kit->same($expected, $outcome($reply), "$why: the installer reads " . $expected);
    clearstatcache();
    $kit->same(['.', '..'], scandir($quarvel), "$why: nothing unpacked");
    $kit->same(false, file_exists('/tmp/tessaly-escaped.txt'), "$why: nothing outside");
    $kit->same($before, array_values(array_diff($tree(), ["/transfer/web/shop/kdr-work-dir-123456789012/tmp/127.0.0.7.tmp"])),
        "$why: no file added anywhere");
    if (is_file($tmpFile)) {
        $kit->same(0, filesize($tmpFile), "$why: the download left in tmp is emptied");
    }
    if ($expected === 'tar') {
        $kit->lacks('ERROR:', $reply, "$why: TAR ERROR is not mistaken for ERROR:");
    }
}
$reply = $transfer(rawurlencode("$host/mode-no-platform"));
$kit->contains('INSTALLER-FAIL LOADERS NOT AVAILABLE', $reply, 'the platform refusal carries both tokens');
$kit->contains('Linux', $reply, 'and names the platform');

// Only allowed hosts are asked at all.
$asked = count(glob("$data/loader-controller/*.json") ?: []);
$transfer(rawurlencode('127.0.0.8:' . explode(':', $host)[1] . '/kdr'));
$kit->same($asked, count(glob("$data/loader-controller/*.json") ?: []), 'a host not on the list is never contacted');

// ---------------------------------------------------------------- TLS and PHP settings

$kit->write("{$site['work']}/config-test.local.php", "<?php\nreturn ['download_hosts' => [" . var_export($host, true) . "]];\n");
$reset();
$reply = $transfer("$host/kdr");
$kit->same('fail', $outcome($reply), 'a certificate from an unknown CA is not trusted');
$kit->contains('certificate verify failed', $reply, 'and the reply says why');
$kit->write("{$site['work']}/config-test.local.php", $settings);

$noUrls = $kit->serve($site['web'], '127.0.0.6', ['allow_url_fopen' => '0']);
$reset();
$reply = $transfer("$host/kdr", $noUrls . $site['workPath'] . '/config-test.php');
$kit->same('no-url-open', $outcome($reply), 'without allow_url_fopen the reply is OPEN-URL-READ');

// Without the sibling settings only the maker's own hosts are allowed.
unlink("{$site['work']}/config-test.local.php");
$reply = $transfer("$host/kdr");
$kit->same('fail', $outcome($reply), 'the built-in list does not hold the test host');
$kit->contains('not one this package may download from', $reply, 'and the reply says so');
