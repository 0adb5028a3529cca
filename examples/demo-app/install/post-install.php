<?php
// Run once by the installer after the files are in place (and again after the
// configuration is saved). It checks the settings and the data folder and
// leaves a marker so that the start page knows the check passed. The reply is
// plain text: the first line is "OK" or "ERROR", the rest explains.
header('Content-Type: text/plain; charset=utf-8');

$root = dirname(__DIR__);
$messages = array(
    'en' => array(
        'config' => 'config.php is missing or does not define $config.',
        'title' => 'site_title must not be empty.',
        'email' => 'admin_email is not a valid e-mail address.',
        'max' => 'max_notes must be a whole number between 1 and 10000.',
        'zone' => 'timezone is not a known time zone.',
        'data' => 'The folder data/ is not writable by the web server.',
        'done' => 'Demo Notes is ready.',
    ),
    'de' => array(
        'config' => 'config.php fehlt oder definiert $config nicht.',
        'title' => 'site_title darf nicht leer sein.',
        'email' => 'admin_email ist keine gültige E-Mail-Adresse.',
        'max' => 'max_notes muss eine ganze Zahl zwischen 1 und 10000 sein.',
        'zone' => 'timezone ist keine bekannte Zeitzone.',
        'data' => 'Der Webserver kann nicht in den Ordner data/ schreiben.',
        'done' => 'Demo Notes ist bereit.',
    ),
    'fr' => array(
        'config' => 'config.php est absent ou ne définit pas $config.',
        'title' => 'site_title ne doit pas être vide.',
        'email' => "admin_email n'est pas une adresse e-mail valide.",
        'max' => 'max_notes doit être un nombre entier entre 1 et 10000.',
        'zone' => "timezone n'est pas un fuseau horaire connu.",
        'data' => "Le serveur web ne peut pas écrire dans le dossier data/.",
        'done' => 'Demo Notes est prêt.',
    ),
);
$locale = isset($_GET['locale']) ? strtolower(substr((string)$_GET['locale'], 0, 2)) : 'en';
$text = isset($messages[$locale]) ? $messages[$locale] : $messages['en'];

$problems = array();
if (is_file($root . '/config.php')) {
    include $root . '/config.php';
}
if (!isset($config) || !is_array($config)) {
    $problems[] = $text['config'];
} else {
    if (trim((string)(isset($config['site_title']) ? $config['site_title'] : '')) === '') {
        $problems[] = $text['title'];
    }
    if (!filter_var(isset($config['admin_email']) ? $config['admin_email'] : '', FILTER_VALIDATE_EMAIL)) {
        $problems[] = $text['email'];
    }
    $max = isset($config['max_notes']) ? $config['max_notes'] : null;
    if (!is_int($max) || $max < 1 || $max > 10000) {
        $problems[] = $text['max'];
    }
    $zone = isset($config['timezone']) ? (string)$config['timezone'] : '';
    if (!in_array($zone, timezone_identifiers_list(), true)) {
        $problems[] = $text['zone'];
    }
}
$dataDir = $root . '/data';
if (!is_dir($dataDir) || !is_writable($dataDir)) {
    $problems[] = $text['data'];
}

if (count($problems) > 0) {
    echo "ERROR\n" . implode("\n", $problems) . "\n";
    exit;
}

file_put_contents($dataDir . '/installed.txt', 'Checked ' . gmdate('Y-m-d H:i:s') . " UTC\n");
echo "OK\n" . $text['done'] . "\n";
