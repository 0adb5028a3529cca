<?php
// The ping script, the encoded test stand-ins and every capability command of the
// configuration script, answered by a real PHP web server and compared with what the same PHP
// says about itself; the System Data of get-env-info and the loader-test.php it provides.

declare(strict_types=1);
require __DIR__ . '/lib/ServerTestKit.php';

$kit = new ServerTestKit();
$site = $kit->makeSite('caps');
$base = $kit->serve($site['web']);
$work = $base . $site['workPath'];
$script = "$work/config-test.php";

// ---------------------------------------------------------------- ping and encoded files

$ping = ServerTestKit::request("$work/ping.php?cmd=ping");
$kit->same('pong', $ping['body'], 'ping answers exactly "pong"');
$kit->same(200, $ping['status'], 'ping answers with status 200');
$kit->same(400, ServerTestKit::request("$work/ping.php?cmd=pong")['status'], 'ping refuses other commands');

foreach (['encoded-test-1.php', 'encoded-test-2.php'] as $file) {
    $reply = ServerTestKit::get("$work/$file?cmd=version");
    $kit->same('NO LOADER', $reply, "$file without a loader answers no version");
    $kit->same(0, preg_match('/\d+\.\d+/', $reply), "$file reply cannot be read as a version");
}

// ---------------------------------------------------------------- capability commands

// The same PHP binary on the command line knows the SAPI-independent answers.
$cli = [
    'e' => ServerTestKit::phpSays('echo php_uname();'),
    'e-m' => ServerTestKit::phpSays('echo php_uname("m");'),
    'extensions-dir' => ServerTestKit::phpSays('echo ini_get("extension_dir");'),
    'thread-safe' => ServerTestKit::phpSays('echo PHP_ZTS ? "1" : "0";'),
    'debug' => ServerTestKit::phpSays('echo PHP_DEBUG ? "1" : "0";'),
    'php-version' => ServerTestKit::phpSays('echo PHP_MAJOR_VERSION, ".", PHP_MINOR_VERSION, ".", PHP_RELEASE_VERSION;'),
    'extension-dir-exists' => ServerTestKit::phpSays('echo is_dir(ini_get("extension_dir")) ? "1" : "0";'),
    'test-gzip' => ServerTestKit::phpSays('echo function_exists("gzdecode") ? "1" : "0";'),
    'test-unzip' => ServerTestKit::phpSays('echo class_exists("ZipArchive") || class_exists("PharData") ? "UNZIP SUPPORTED" : "NO UNZIP";'),
    'loaders-loaded' => ServerTestKit::phpSays('echo extension_loaded("quarvel_loader") ? "1" : "0";'),
    'safe-mode' => '0',
    'can-write' => '1',
    'can-append' => '1',
    'get-bad-extensions' => ServerTestKit::phpSays(
        'echo implode(",", array_unique(preg_grep("/dbg|ixed/i", array_merge(get_loaded_extensions(), get_loaded_extensions(true)))));'),
];
// What only the web server's own SAPI knows, asked independently of the script.
$kit->write("{$site['web']}/facts.php", '<?php echo json_encode(["sapi" => PHP_SAPI, "software" => $_SERVER["SERVER_SOFTWARE"],'
    . ' "dl" => function_exists("dl") && ini_get("enable_dl"), "url" => (bool)ini_get("allow_url_fopen")'
    . ' && in_array("https", stream_get_wrappers())]);');
$facts = json_decode(ServerTestKit::get("$base/facts.php"), true);
$cli['server-software'] = $facts['software'];
$cli['cgi'] = strpos($facts['sapi'], 'cgi') !== false ? '1' : '0';
$cli['test-dl'] = $facts['dl'] ? '1' : '0';
$cli['test-url-open'] = $facts['url'] ? '1' : '0';

foreach ($cli as $cmd => $expected) {
    $reply = ServerTestKit::request("$script?cmd=$cmd");
    $kit->same(200, $reply['status'], "$cmd answers with status 200");
    $kit->same($expected, $reply['body'], "$cmd matches the running PHP");
}
$kit->check(strlen(ServerTestKit::get("$script?cmd=test-gzip")) <= 10, 'test-gzip stays short');
$uname = explode(' ', ServerTestKit::get("$script?cmd=e"));
$kit->same(PHP_OS, $uname[0], 'e starts with the operating system');
$kit->same(php_uname('m'), end($uname), 'e ends with the machine');
$kit->same(1, preg_match('/^\d+\.\d+\.\d+$/', ServerTestKit::get("$script?cmd=php-version")), 'php-version has the form %i.%i.%i');
$kit->same(400, ServerTestKit::request("$script?cmd=no-such-command")['status'], 'an unknown command is refused');
$kit->same(400, ServerTestKit::request($script)['status'], 'a request without a command is refused');

// ---------------------------------------------------------------- testmode

// The bits that uploads receive: the script as uploaded and the folder made over FTP.
$cases = [[0644, 0755], [0640, 0750], [0600, 0711]];
foreach ($cases as [$fileMode, $folderMode]) {
    chmod("{$site['work']}/config-test.php", $fileMode);
    chmod("{$site['work']}/modetestdir", $folderMode);
    clearstatcache();
    $expected = sprintf('%d:%d', fileperms("{$site['work']}/config-test.php") & 0777, fileperms("{$site['work']}/modetestdir") & 0777);
    $kit->same(sprintf('%d:%d', $fileMode, $folderMode), $expected, sprintf('set modes %o:%o', $fileMode, $folderMode));
    $kit->same($expected, ServerTestKit::get("$script?cmd=testmode"), sprintf('testmode reports %o:%o in decimal', $fileMode, $folderMode));
}
chmod("{$site['work']}/config-test.php", 0644);
// A local installation has no modetestdir; the work folder was made the same way.
rename("{$site['work']}/modetestdir", "{$site['web']}/modetestdir-away");
chmod($site['work'], 0751);
$kit->same('420:489', ServerTestKit::get("$script?cmd=testmode"), 'testmode falls back to the work folder');
chmod($site['work'], 0755);
rename("{$site['web']}/modetestdir-away", "{$site['work']}/modetestdir");

// ---------------------------------------------------------------- loader-test.php and System Data

$loaderTest = "{$site['work']}/loader-test.php";
$kit->check(is_file($loaderTest), 'a capability request leaves loader-test.php in the work folder');
$kit->same(file_get_contents("{$kit->source}/server/loader-test.php"), @file_get_contents($loaderTest),
    'the written loader-test.php is the one kept in server/');
$info = ServerTestKit::request("$work/loader-test.php?cmd=get-env-info");
$kit->contains('application/json', (string)ServerTestKit::header($info, 'Content-Type'), 'System Data is JSON');
$system = json_decode($info['body'], true);
$kit->check(is_array($system), 'loader-test.php answers get-env-info with a JSON object', $info['body']);
$system = is_array($system) ? $system : [];
$kit->same(ServerTestKit::get("$script?cmd=php-version"), $system['php_version'] ?? null, 'System Data: PHP version');
$kit->same(PHP_OS, $system['os'] ?? null, 'System Data: operating system');
$kit->same(php_uname('m'), $system['machine'] ?? null, 'System Data: machine');
$kit->same(PHP_ZTS === 1, $system['thread_safe'] ?? null, 'System Data: thread safety');
$kit->same($cli['extensions-dir'], $system['extension_dir'] ?? null, 'System Data: extension folder');
$kit->same(false, $system['loader_loaded'] ?? null, 'System Data: no loader');
$kit->same($system, json_decode(ServerTestKit::get("$script?cmd=get-env-info"), true), 'the configuration script answers the same System Data');
$kit->same(400, ServerTestKit::request("$work/loader-test.php?cmd=delete-files&paths=config-test.php")['status'],
    'loader-test.php answers nothing but get-env-info');
$kit->check(is_file("{$site['work']}/config-test.php"), 'and deletes nothing');

// ---------------------------------------------------------------- a PHP without rights and features

$locked = $kit->makeSite('locked');
if (posix_geteuid() === 0) {
    exec('chown -R root:root ' . escapeshellarg($locked['work']));
}
chmod($locked['work'], 0555);
$lockedBase = $kit->serve($locked['web'], '127.0.0.6', ['allow_url_fopen' => '0', 'extension_dir' => '/nonexistent/tessaly']);
$lockedScript = $lockedBase . $locked['workPath'] . '/config-test.php';
$table = [
    'can-write' => '0',
    'can-append' => '0',
    'test-url-open' => '0',
    'extensions-dir' => '/nonexistent/tessaly',
    'extension-dir-exists' => '0',
];
foreach ($table as $cmd => $expected) {
    $kit->same($expected, ServerTestKit::get("$lockedScript?cmd=$cmd"), "$cmd on a locked-down PHP");
}
$kit->check(!file_exists("{$locked['work']}/loader-test.php"), 'no loader-test.php where PHP may not write');
$leftovers = glob("{$locked['work']}/.tessaly-*") ?: [];
$kit->same([], $leftovers, 'write tests leave no scratch files');
chmod($locked['work'], 0755);
$kit->same([], glob("{$site['work']}/.tessaly-*") ?: [], 'write tests leave no scratch files where PHP may write');
