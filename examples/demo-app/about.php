<?php
// About page: what this is and whom to ask.
require __DIR__ . '/lib.php';

page_header('About');
echo '<p>Demo Notes is the sample application that comes with the Tessaly installer. ';
echo 'It keeps short notes in a file below its data folder.</p>';
echo '<p>Version ' . h(DEMO_NOTES_VERSION) . ', running on PHP ' . h(PHP_VERSION) . '.</p>';
echo '<p>Contact: <a href="mailto:' . h($config['admin_email']) . '">' . h($config['admin_email']) . '</a></p>';
page_footer();
