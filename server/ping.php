<?php
// The installer's ping script: "?cmd=ping" answers exactly "pong" (no line break), which proves
// that the web address reaches the work folder and that PHP runs there.

ini_set('display_errors', '0');
header('Content-Type: text/plain; charset=us-ascii');
header('Cache-Control: no-store');

if (($_GET['cmd'] ?? '') === 'ping') {
    echo 'pong';
} else {
    http_response_code(400);
    echo 'UNKNOWN COMMAND';
}
