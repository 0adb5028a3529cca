<?php
// Shared helpers of the Demo Notes pages.

require __DIR__ . '/config.php';

date_default_timezone_set(isset($config['timezone']) ? $config['timezone'] : 'UTC');

define('DEMO_NOTES_VERSION', '1.0.0');
define('DEMO_NOTES_FILE', __DIR__ . '/data/notes.json');

function h($text)
{
    return htmlspecialchars((string)$text, ENT_QUOTES, 'UTF-8');
}

function load_notes()
{
    if (!is_file(DEMO_NOTES_FILE)) {
        return array();
    }
    $notes = json_decode((string)file_get_contents(DEMO_NOTES_FILE), true);
    return is_array($notes) ? $notes : array();
}

// Adds a note under an exclusive lock so two visitors cannot lose each
// other's notes. Returns false when the data folder is not writable.
function add_note($author, $text, $limit)
{
    $handle = @fopen(DEMO_NOTES_FILE, 'c+');
    if ($handle === false) {
        return false;
    }
    flock($handle, LOCK_EX);
    $notes = json_decode((string)stream_get_contents($handle), true);
    if (!is_array($notes)) {
        $notes = array();
    }
    $notes[] = array('author' => $author, 'text' => $text, 'time' => time());
    $notes = array_slice($notes, -max(1, (int)$limit));
    ftruncate($handle, 0);
    rewind($handle);
    $written = fwrite($handle, json_encode($notes));
    fflush($handle);
    flock($handle, LOCK_UN);
    fclose($handle);
    return $written !== false;
}

function page_header($title)
{
    global $config;
    echo "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">";
    echo '<title>' . h($title . ' - ' . $config['site_title']) . '</title>';
    echo '<link rel="stylesheet" href="style.css"></head><body>';
    echo '<header><h1>' . h($config['site_title']) . '</h1>';
    echo '<nav><a href="index.php">Notes</a> <a href="about.php">About</a></nav></header><main>';
}

function page_footer()
{
    echo '</main><footer>Demo Notes ' . h(DEMO_NOTES_VERSION) . '</footer></body></html>';
}
