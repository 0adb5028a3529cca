<?php
// Answers "?cmd=get-env-info" with the server's System Data (JSON) through the configuration
// script beside it, which wrote this file into the installer's work folder.
define('TESSALY_ENV_INFO_ONLY', true);
require __DIR__ . '/config-test.php';
