<?php
// Settings of Demo Notes. Change them after installation with the
// installer's configuration tool, or by editing this file.
$config = array(
    // Shown in the title bar and the page header.
    'site_title' => 'Demo Notes',
    // Where visitors can reach whoever runs this site.
    'admin_email' => 'admin@example.com',
    // Older notes are dropped once there are more than this many.
    'max_notes' => 50,
    // PHP time zone name used for the dates of the notes.
    'timezone' => 'UTC',
    // Set to false to show the notes without the form to add one.
    'allow_new_notes' => true,
);
