<?php
// With a PHP extension named quarvel_loader really loaded (a stand-in built from
// tests/data/server/quarvel_loader), the encoded version files answer its version and the
// configuration script reports it. Skipped when no compiler or PHP headers are installed.

declare(strict_types=1);
require __DIR__ . '/lib/ServerTestKit.php';

ServerTestKit::requireTool('cc');
ServerTestKit::requireTool('php-config');
$kit = new ServerTestKit();

$extension = "{$kit->scratch}/quarvel_loader.so";
$command = 'cc -shared -fPIC -O1 -DCOMPILE_DL_QUARVEL_LOADER $(php-config --includes) '
    . escapeshellarg("{$kit->source}/tests/data/server/quarvel_loader/quarvel_loader.c") . ' -o ' . escapeshellarg($extension) . ' 2>&1';
exec($command, $out, $rc);
if ($rc !== 0) {
    ServerTestKit::skip("cannot build the stand-in extension:\n" . implode("\n", $out));
}
chmod($extension, 0755);

$site = $kit->makeSite('loader');
$base = $kit->serve($site['web'], '127.0.0.6', ['extension' => $extension]);
$work = $base . $site['workPath'];

foreach (['encoded-test-1.php', 'encoded-test-2.php'] as $file) {
    $kit->same('4.1', ServerTestKit::get("$work/$file?cmd=version"), "$file answers the loader's major.minor");
}
$kit->same('1', ServerTestKit::get("$work/config-test.php?cmd=loaders-loaded"), 'loaders-loaded sees the loader');
$system = json_decode(ServerTestKit::get("$work/config-test.php?cmd=get-env-info"), true) ?? [];
$kit->same(true, $system['loader_loaded'] ?? null, 'System Data: loader loaded');
$kit->same('4.1.0', $system['loader_version'] ?? null, 'System Data: loader version');
