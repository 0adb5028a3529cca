<?php
// The unpack script: an uploaded tar.gz in the work folder's tmp is unpacked into the package
// folder, names that would leave it are refused before anything is written, links on the
// server are not followed; and its archive reader is the configuration script's, line by line.

declare(strict_types=1);
require __DIR__ . '/lib/ServerTestKit.php';

$kit = new ServerTestKit();

$block = function (string $file) use ($kit): string {
    $text = (string)file_get_contents("{$kit->source}/server/$file");
    $ok = preg_match('#// ---- shared archive reader: begin.*// ---- shared archive reader: end#s', $text, $m);
    return $ok === 1 ? $m[0] : "no shared block in $file";
};
$kit->same($block('config-test.php'), $block('unpack.php'), 'unpack.php carries the same archive reader as config-test.php');

$site = $kit->makeSite('unpack');
$package = $site['package'];
$outside = "{$kit->scratch}/unpack/outside";
mkdir($outside, 0755);
symlink($outside, "$package/linked");

// Archives made with tar itself, from a folder of members.
$make = function (string $name, array $files, array $links = []) use ($kit, $site): void {
    $from = "{$kit->scratch}/unpack/src-$name";
    mkdir($from, 0755, true);
    foreach ($files as $path => $content) {
        $kit->write("$from/$path", $content);
    }
    foreach ($links as $path => $target) {
        symlink($target, "$from/$path");
    }
    $names = array_merge(array_keys($files), array_keys($links));
    exec('tar -czf ' . escapeshellarg("{$site['work']}/tmp/$name") . ' -C ' . escapeshellarg($from)
        . ' --format=gnu ' . implode(' ', array_map('escapeshellarg', $names)) . ' 2>&1', $out, $rc);
    if ($rc !== 0) {
        throw new RuntimeException(implode("\n", $out));
    }
};
$long = 'app/' . str_repeat('deep-folder-name/', 8) . 'file.txt';
$make('app.tar.gz', ['app/index.php' => '<?php echo 1;', 'app/lib/util.php' => 'util', $long => 'long name']);
$make('dots.tar.gz', ['app/ok.txt' => 'ok']);
exec('cd ' . escapeshellarg("{$kit->scratch}/unpack") . ' && mkdir -p evil && echo escaped > evil/escaped.txt && tar -czf '
    . escapeshellarg("{$site['work']}/tmp/dots.tar.gz") . ' -P --transform "s,^evil,app/../..,"  evil/escaped.txt');
$make('link.tar.gz', ['app/a.txt' => 'a'], ['app/etc' => '/etc']);
$make('through-link.tar.gz', ['linked/escaped.txt' => 'through a link']);
file_put_contents("{$site['work']}/tmp/junk.tar.gz", gzencode(str_repeat('not a tar archive ', 100)));
$kit->giveToServer($site['web']);

$base = $kit->serve($site['web']);
$unpack = function (string $archive) use ($base, $site): string {
    return ServerTestKit::get($base . $site['workPath'] . '/unpack.php?cmd=unpack&archive=' . rawurlencode($archive));
};

$kit->same('UNPACKED 3 files', $unpack('app.tar.gz'), 'a tar.gz is unpacked into the package folder');
$kit->same('<?php echo 1;', @file_get_contents("$package/app/index.php"), 'with its contents');
$kit->same('long name', @file_get_contents("$package/$long"), 'GNU long names are read');

$refused = [
    'dots.tar.gz' => 'a ".." member',
    'link.tar.gz' => 'a symbolic link member',
    'through-link.tar.gz' => 'a member below a link on the server',
    'junk.tar.gz' => 'a gzip file that is no tar',
];
foreach ($refused as $archive => $why) {
    ServerTestKit::removeTree("$package/app");
    $reply = $unpack($archive);
    $kit->check(strncmp($reply, 'TAR ERROR - ', 12) === 0, "$why is refused", $reply);
    clearstatcache();
    $kit->check(!file_exists("$package/app/ok.txt") && !file_exists("$package/app/a.txt"), "$why: nothing written");
    $kit->same(['.', '..'], scandir($outside), "$why: nothing outside");
}
$kit->check(!file_exists("{$kit->scratch}/escaped.txt") && !file_exists("{$kit->scratch}/unpack/escaped.txt"), 'no escaped file above');

foreach (['../config-test.php', 'x.zip', 'missing.tar.gz', '.hidden.tar.gz'] as $name) {
    $kit->contains('UNPACK FAILED', $unpack($name), "archive name $name is refused");
}
$kit->same(400, ServerTestKit::request($base . $site['workPath'] . '/unpack.php?cmd=other')['status'], 'other commands are refused');
