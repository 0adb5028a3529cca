<?php
// Start page: the list of notes and, when allowed, a form to add one.
require __DIR__ . '/lib.php';

$error = '';
if ($_SERVER['REQUEST_METHOD'] === 'POST' && !empty($config['allow_new_notes'])) {
    $author = trim(isset($_POST['author']) ? (string)$_POST['author'] : '');
    $text = trim(isset($_POST['text']) ? (string)$_POST['text'] : '');
    if ($author === '' || $text === '') {
        $error = 'Please fill in your name and a note.';
    } elseif (strlen($author) > 60 || strlen($text) > 2000) {
        $error = 'That note is too long.';
    } elseif (!add_note($author, $text, $config['max_notes'])) {
        $error = 'The note could not be saved: the data folder is not writable.';
    } else {
        // Redirect so that reloading the page does not post the note again.
        header('Location: index.php');
        exit;
    }
}

page_header('Notes');
if (!is_file(__DIR__ . '/data/installed.txt')) {
    echo '<p class="warning">The post-install check has not run yet.</p>';
}
$notes = array_reverse(load_notes());
if (count($notes) === 0) {
    echo '<p>No notes yet.</p>';
}
foreach ($notes as $note) {
    echo '<article><p>' . nl2br(h($note['text'])) . '</p>';
    echo '<p class="meta">' . h($note['author']) . ', ' . h(date('Y-m-d H:i', (int)$note['time'])) . '</p></article>';
}
if (!empty($config['allow_new_notes'])) {
    if ($error !== '') {
        echo '<p class="warning">' . h($error) . '</p>';
    }
    echo '<form method="post" action="index.php">';
    echo '<label>Name <input name="author" maxlength="60"></label>';
    echo '<label>Note <textarea name="text" rows="4" maxlength="2000"></textarea></label>';
    echo '<button type="submit">Add note</button></form>';
}
page_footer();
