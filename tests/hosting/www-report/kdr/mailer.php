<?php
// Test double of the maker's error report endpoint "/kdr/mailer.php". It takes the installer's
// form POST (name, email, tel, msg, log, package-name, manufacturer..., manufacturer-email...),
// stores what it received as one JSON file in $TESSALY_DOUBLES_DATA/reports/ and answers "OK".
// It answers something else when it could not store the report, so a test never mistakes a
// lost report for a sent one.
//
// Stored: "raw" (the body as sent), "post" (PHP's own form parsing) and "fields", the body
// split at the keys in the order the installer writes them, so that values the client did not
// percent-encode ("&" or "=" inside the log) arrive whole as well.

ini_set('display_errors', '0');
header('Cache-Control: no-store');
header('Content-Type: text/plain; charset=utf-8');

const REPORT_KEYS = ['name', 'email', 'tel', 'msg', 'log', 'package-name', 'manufacturer', 'manufacturer-email'];

// Splits "name=..&email=..&..." at the known keys, each looked for after the previous one.
function split_fields(string $body, bool $encoded): array
{
    $fields = [];
    $positions = [];
    $from = 0;
    foreach (REPORT_KEYS as $index => $key) {
        // "manufacturer" and "manufacturer-email" carry their value without "=".
        $marker = ($index === 0 ? '' : '&') . $key . (strncmp($key, 'manufacturer', 12) === 0 ? '' : '=');
        if ($index === 0) {
            $at = strncmp($body, $marker, strlen($marker)) === 0 ? 0 : false;
        } else {
            $at = strpos($body, $marker, $from);
        }
        if ($at === false) {
            continue;
        }
        if ($key === 'manufacturer' && substr($body, $at + strlen($marker), 6) === '-email') {
            // The bare "manufacturer" key must not match the start of "manufacturer-email".
            $at = strpos($body, $marker, $at + 1);
            if ($at === false) {
                continue;
            }
        }
        $positions[] = [$key, $at, $at + strlen($marker)];
        $from = $at + strlen($marker);
    }
    foreach ($positions as $index => [$key, $at, $start]) {
        $end = isset($positions[$index + 1]) ? $positions[$index + 1][1] : strlen($body);
        $value = substr($body, $start, $end - $start);
        if ($index === count($positions) - 1 && substr($value, -1) === '&') {
            $value = substr($value, 0, -1);
        }
        $fields[$key] = $encoded ? urldecode($value) : $value;
    }
    return $fields;
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    http_response_code(405);
    echo 'POST a report';
    return;
}
$raw = (string)file_get_contents('php://input');
// A body of only form-safe characters was percent-encoded by the client.
$encoded = preg_match('/^[A-Za-z0-9%+\-._~=&*]*$/', $raw) === 1;
$report = [
    'time' => microtime(true),
    'remote_addr' => $_SERVER['REMOTE_ADDR'] ?? '',
    'content_type' => $_SERVER['CONTENT_TYPE'] ?? '',
    'raw' => $raw,
    'post' => $_POST,
    'fields' => split_fields($raw, $encoded),
];

$data = $_SERVER['TESSALY_DOUBLES_DATA'] ?? getenv('TESSALY_DOUBLES_DATA');
$folder = is_string($data) && $data !== '' ? $data . '/reports' : '';
if ($folder === '' || (!is_dir($folder) && !@mkdir($folder, 0777)) || !is_dir($folder)) {
    http_response_code(500);
    echo 'NOT STORED: no TESSALY_DOUBLES_DATA folder';
    return;
}
$name = sprintf('%s/report-%.6f-%s.json', $folder, microtime(true), bin2hex(random_bytes(4)));
$json = json_encode($report, JSON_UNESCAPED_SLASHES | JSON_PRETTY_PRINT | JSON_INVALID_UTF8_SUBSTITUTE);
if ($json === false || @file_put_contents($name, $json) === false) {
    http_response_code(500);
    echo 'NOT STORED: cannot write the report';
    return;
}
echo 'OK';
