<?php
// Router for PHP's built-in server in front of tests/hosting/www-download: does what the site's
// .htaccess does under Apache, so /<folders>/loader-controller-4.php reaches the controller.

$path = (string)parse_url($_SERVER['REQUEST_URI'] ?? '', PHP_URL_PATH);
if (preg_match('#^/(?:[A-Za-z0-9._-]+/)*loader-controller-4\.php$#', $path) === 1) {
    require $_SERVER['DOCUMENT_ROOT'] . '/loader-controller-4.php';
    return true;
}
return false;
