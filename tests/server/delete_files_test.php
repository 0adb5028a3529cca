<?php
// delete-files and empty-loaders-dir of the configuration script: what is named inside the
// package folder goes, nothing outside it is reached (absolute names, "..", NUL, symbolic
// links on the way), and links themselves are removed without touching what they point to.

declare(strict_types=1);
require __DIR__ . '/lib/ServerTestKit.php';

$kit = new ServerTestKit();
$site = $kit->makeSite('delete');
$package = $site['package'];
$work = $site['work'];
$outside = "{$kit->scratch}/delete/outside";

// Files the installer may name, and things outside the package folder that must survive.
$kit->write("$work/tmp/downloads.example.com.tmp", 'partial');
$kit->write("$work/loader-test.php", '<?php');
$kit->write("$package/quarvel/old.txt", 'old');
$kit->write("$package/a+b c.txt", 'plus and space');
$kit->write("$outside/victim.txt", 'keep me');
$kit->write("$outside/linked.txt", 'keep me too');
mkdir("$package/app", 0755);
symlink($outside, "$package/app/escape");
symlink("$outside/linked.txt", "$package/file-link");
symlink($outside, "$package/folder-link");
$kit->giveToServer("{$kit->scratch}/delete");

$base = $kit->serve($site['web']);
$script = $base . $site['workPath'] . '/config-test.php';
$delete = function (string $rawPaths) use ($script): string {
    return ServerTestKit::get("$script?cmd=delete-files&paths=$rawPaths");
};

$work12 = 'kdr-work-dir-123456789012';
$reply = $delete("$work12/tmp/downloads.example.com.tmp:$work12/loader-test.php:quarvel/old.txt");
$kit->same("DELETED $work12/tmp/downloads.example.com.tmp\nDELETED $work12/loader-test.php\nDELETED quarvel/old.txt", $reply,
    'three paths joined with ":" are deleted');
clearstatcache();
$kit->check(!file_exists("$work/tmp/downloads.example.com.tmp") && !file_exists("$work/loader-test.php")
    && !file_exists("$package/quarvel/old.txt"), 'the three files are gone');
$kit->check(is_dir("$package/quarvel") && is_dir("$work/tmp"), 'their folders stay');

$kit->same('DELETED a+b c.txt', $delete('a+b%20c.txt'), 'a "+" in a name is taken literally');

// Each refused path, with the file that must survive it.
$refused = [
    ['../outside/victim.txt', "$outside/victim.txt", '".." is refused'],
    ["$work12/../../outside/victim.txt", "$outside/victim.txt", '".." deep in a path is refused'],
    ['/etc/passwd', '/etc/passwd', 'absolute paths are refused'],
    [rawurlencode("$outside/victim.txt"), "$outside/victim.txt", 'an absolute path into the scratch folder is refused'],
    ['app/escape/victim.txt', "$outside/victim.txt", 'a symbolic link on the way is not followed'],
    ['folder-link/victim.txt', "$outside/victim.txt", 'a linked folder at the top is not followed'],
    ['quarvel%00/../x', "$outside/victim.txt", 'NUL is refused'],
    ['app%5C..%5C..%5Coutside%5Cvictim.txt', "$outside/victim.txt", 'backslashes are refused'],
    ['quarvel', "$package/quarvel", 'a folder is not deleted'],
];
foreach ($refused as [$path, $survivor, $what]) {
    $reply = $delete($path);
    $kit->check(strncmp($reply, 'REFUSED ', 8) === 0, $what, $reply);
    clearstatcache();
    $kit->check(file_exists($survivor), "$what: nothing deleted");
}

$kit->same('DELETED file-link', $delete('file-link'), 'a link to a file outside is removed itself');
clearstatcache();
$kit->check(!is_link("$package/file-link") && is_file("$outside/linked.txt"), 'its target stays');
$kit->same('MISSING nothing-here.txt', $delete('nothing-here.txt'), 'a missing file is reported, not an error');
$kit->same('NO PATHS', $delete(''), 'an empty list deletes nothing');
$kit->same("REFUSED ../x - \"..\" is refused\nMISSING y", $delete('../x:y'), 'a refused path does not stop the others');

// ---------------------------------------------------------------- empty-loaders-dir

$loaders = "$package/quarvel";
$kit->write("$loaders/loaders/quarvel_loader_lin_x86-64.so", 'old loader');
$kit->write("$loaders/README.txt", 'readme');
mkdir("$loaders/empty/deeper", 0755, true);
symlink($outside, "$loaders/outside-link");
$kit->giveToServer($loaders);
$reply = ServerTestKit::get("$script?cmd=empty-loaders-dir");
$kit->same('LOADER FOLDER EMPTIED - 6 items removed', $reply, 'empty-loaders-dir reports what it removed');
clearstatcache();
$kit->same(['.', '..'], scandir($loaders), 'the loader folder is empty');
$kit->check(is_dir($loaders), 'the loader folder itself stays');
$kit->check(is_file("$outside/victim.txt") && is_file("$outside/linked.txt"), 'a link inside it was removed without following it');

rmdir($loaders);
symlink($outside, $loaders);
$kit->contains('REFUSED', ServerTestKit::get("$script?cmd=empty-loaders-dir"), 'a loader folder that is a link is refused');
clearstatcache();
$kit->check(is_file("$outside/victim.txt"), 'and what it points to stays');
unlink($loaders);
$kit->same('NO LOADER FOLDER', ServerTestKit::get("$script?cmd=empty-loaders-dir"), 'no loader folder, nothing to do');
