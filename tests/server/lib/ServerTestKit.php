<?php
// Shared pieces of the server script tests: a scratch folder, PHP's built-in web server on a
// free loopback port (run as "nobody" when the tests run as root, like a real web server), a
// TLS front made with socat and a test CA, plain HTTP requests that keep the exact reply, and
// the small check-and-report helpers. Each test file is one ctest test; exit 77 means skipped.

declare(strict_types=1);

final class ServerTestKit
{
    public const SKIP = 77;

    // The installer key every request sends while it is set (makeSite sets it); anonymous() sends
    // none.
    public static string $key = '';

    public string $source;
    public string $scratch;
    private array $processes = [];
    // The process the last serve() or tlsFront() started.
    public int $lastPid = 0;
    private int $failures = 0;
    private int $checks = 0;

    public function __construct()
    {
        $this->source = getenv('TESSALY_SOURCE_DIR') ?: dirname(__DIR__, 3);
        $this->scratch = rtrim(sys_get_temp_dir(), '/') . '/tessaly-server-test-' . bin2hex(random_bytes(5));
        mkdir($this->scratch, 0755);
        register_shutdown_function([$this, 'finish']);
    }

    // ------------------------------------------------------------ results

    public function check(bool $ok, string $what, string $detail = ''): bool
    {
        $this->checks++;
        if ($ok) {
            echo "ok - $what\n";
        } else {
            $this->failures++;
            echo "NOT OK - $what" . ($detail !== '' ? "\n    $detail" : '') . "\n";
        }
        return $ok;
    }

    public function same($expected, $actual, string $what): bool
    {
        return $this->check($expected === $actual, $what,
            'expected ' . var_export($expected, true) . ', got ' . var_export($actual, true));
    }

    public function contains(string $needle, string $haystack, string $what): bool
    {
        return $this->check(strpos($haystack, $needle) !== false, $what,
            'no ' . var_export($needle, true) . ' in ' . var_export($haystack, true));
    }

    public function lacks(string $needle, string $haystack, string $what): bool
    {
        return $this->check(strpos($haystack, $needle) === false, $what,
            'unwanted ' . var_export($needle, true) . ' in ' . var_export($haystack, true));
    }

    public static function skip(string $why): void
    {
        echo "SKIPPED: $why\n";
        exit(self::SKIP);
    }

    public function finish(): void
    {
        foreach (array_reverse($this->processes) as $process) {
            $this->stop($process);
        }
        $this->processes = [];
        if (is_dir($this->scratch) && getenv('TESSALY_KEEP_SCRATCH') === false) {
            self::removeTree($this->scratch);
        }
        if ($this->failures > 0) {
            echo "{$this->failures} of {$this->checks} checks failed\n";
            exit(1);
        }
    }

    // ------------------------------------------------------------ files

    public static function removeTree(string $path): void
    {
        if (is_link($path) || is_file($path)) {
            @chmod(dirname($path), 0755);
            unlink($path);
            return;
        }
        if (!is_dir($path)) {
            return;
        }
        @chmod($path, 0755);
        foreach (scandir($path) as $name) {
            if ($name !== '.' && $name !== '..') {
                self::removeTree("$path/$name");
            }
        }
        rmdir($path);
    }

    public function write(string $path, string $content, int $mode = 0644): string
    {
        if (!is_dir(dirname($path))) {
            mkdir(dirname($path), 0755, true);
        }
        file_put_contents($path, $content);
        chmod($path, $mode);
        return $path;
    }

    // The user the web server runs as owns what it must be able to change.
    public function giveToServer(string $path): void
    {
        if (posix_geteuid() === 0) {
            exec('chown -R nobody:nogroup ' . escapeshellarg($path), $out, $rc);
        }
    }

    // A package folder with a work folder that holds the server scripts, as the installer
    // leaves it: <scratch>/<name>/web/shop/kdr-work-dir-123456789012/{scripts, tmp, modetestdir}.
    public function makeSite(string $name): array
    {
        $web = "{$this->scratch}/$name/web";
        $package = "$web/shop";
        $work = "$package/kdr-work-dir-123456789012";
        mkdir("$work/tmp", 0755, true);
        mkdir("$work/modetestdir", 0755);
        foreach (['ping.php', 'config-test.php', 'encoded-test-1.php', 'encoded-test-2.php'] as $script) {
            copy("{$this->source}/server/$script", "$work/$script");
            chmod("$work/$script", 0644);
        }
        if (self::$key === '') {
            self::$key = bin2hex(random_bytes(32));
        }
        file_put_contents("$work/tessaly-key.php", self::keyFileText(self::$key));
        chmod($this->scratch, 0755);
        chmod("{$this->scratch}/$name", 0755);
        $this->giveToServer($web);
        return ['web' => $web, 'package' => $package, 'work' => $work, 'workPath' => '/shop/kdr-work-dir-123456789012'];
    }

    // A tar.gz of $members (name => content; a name ending in "/" is a folder), as the download
    // site sends the loader archive.
    public static function tarGz(array $members): string
    {
        $tar = '';
        foreach ($members as $name => $data) {
            $folder = substr((string)$name, -1) === '/';
            $data = $folder ? '' : (string)$data;
            $header = str_pad((string)$name, 100, "\0")
                . sprintf("%07o\0%07o\0%07o\0%011o\0%011o\0", $folder ? 0755 : 0644, 0, 0, strlen($data), 1700000000)
                . '        ' . ($folder ? '5' : '0') . str_repeat("\0", 100) . "ustar\0" . '00';
            $header = str_pad($header, 512, "\0");
            $sum = array_sum(array_map('ord', str_split($header)));
            $tar .= substr_replace($header, sprintf("%06o\0 ", $sum), 148, 8);
            $tar .= $data . str_repeat("\0", (512 - strlen($data) % 512) % 512);
        }
        return gzencode($tar . str_repeat("\0", 1024), 9);
    }

    // ------------------------------------------------------------ processes

    public static function requireTool(string $tool): void
    {
        exec('command -v ' . escapeshellarg($tool) . ' 2>/dev/null', $out, $rc);
        if ($rc !== 0) {
            self::skip("$tool is not installed");
        }
    }

    public static function freePort(string $address): int
    {
        $socket = stream_socket_server("tcp://$address:0", $errno, $error);
        if ($socket === false) {
            self::skip("cannot bind $address: $error");
        }
        $name = stream_socket_get_name($socket, false);
        fclose($socket);
        return (int)substr($name, strrpos($name, ':') + 1);
    }

    private function launch(array $command, array $env, string $log, string $address, int $port)
    {
        $process = proc_open($command, [0 => ['file', '/dev/null', 'r'], 1 => ['file', $log, 'a'], 2 => ['file', $log, 'a']],
            $pipes, null, $env + getenv());
        if (!is_resource($process)) {
            throw new RuntimeException('cannot start ' . implode(' ', $command));
        }
        $this->processes[] = $process;
        $this->lastPid = proc_get_status($process)['pid'];
        for ($i = 0; $i < 100; $i++) {
            $probe = @stream_socket_client("tcp://$address:$port", $errno, $error, 0.2);
            if ($probe !== false) {
                fclose($probe);
                return $process;
            }
            if (!proc_get_status($process)['running']) {
                break;
            }
            usleep(50000);
        }
        throw new RuntimeException("no answer on $address:$port; log:\n" . @file_get_contents($log));
    }

    // The processes a process started, and theirs.
    public static function descendants(int $pid): array
    {
        $found = [];
        foreach (glob("/proc/$pid/task/*/children") ?: [] as $list) {
            foreach (preg_split('/\s+/', trim((string)@file_get_contents($list))) as $child) {
                if ($child !== '') {
                    $found = array_merge($found, [(int)$child], self::descendants((int)$child));
                }
            }
        }
        return $found;
    }

    // A wrapper such as strace leaves the program it started running when it is stopped, so
    // what it started is stopped as well.
    private function stop($process): void
    {
        $status = proc_get_status($process);
        $started = $status['running'] ? self::descendants($status['pid']) : [];
        if ($status['running']) {
            proc_terminate($process, 15);
            for ($i = 0; $i < 40 && proc_get_status($process)['running']; $i++) {
                usleep(50000);
            }
            if (proc_get_status($process)['running']) {
                proc_terminate($process, 9);
            }
        }
        proc_close($process);
        foreach ($started as $pid) {
            if (file_exists("/proc/$pid")) {
                posix_kill($pid, 15);
            }
        }
    }

    // PHP's built-in server on a free port, started through $wrapper (a command and its options)
    // when one is given; returns its base URL.
    public function serve(string $docroot, string $address = '127.0.0.6', array $ini = [], array $env = [], ?string $router = null,
        array $wrapper = []): string
    {
        $port = self::freePort($address);
        // Files change between requests here, faster than opcache looks at them again.
        $command = [PHP_BINARY, '-S', "$address:$port", '-t', $docroot, '-d', 'opcache.enable=0'];
        foreach ($ini as $key => $value) {
            $command[] = '-d';
            $command[] = "$key=$value";
        }
        if ($router !== null) {
            $command[] = $router;
        }
        if (posix_geteuid() === 0) {
            $command = array_merge(['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', '--'], $command);
        }
        $command = array_merge($wrapper, $command);
        $this->launch($command, $env, "{$this->scratch}/php-$port.log", $address, $port);
        return "http://$address:$port";
    }

    // A test CA and a server certificate for $address; returns [ca, cert, key].
    public function makeCertificates(string $address): array
    {
        $dir = "{$this->scratch}/tls-$address";
        @mkdir($dir, 0755, true);
        $commands = [
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=tessaly server test CA'"
                . " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout ca.key -out ca.pem",
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=$address' -keyout site.key -out site.csr",
            "printf 'subjectAltName=IP:$address\\nextendedKeyUsage=serverAuth\\n' > site.ext",
            "openssl x509 -req -in site.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile site.ext -out site.pem",
        ];
        foreach ($commands as $command) {
            exec('cd ' . escapeshellarg($dir) . " && $command 2>&1", $out, $rc);
            if ($rc !== 0) {
                throw new RuntimeException("openssl failed: $command\n" . implode("\n", $out));
            }
        }
        chmod("$dir/ca.pem", 0644);
        return ["$dir/ca.pem", "$dir/site.pem", "$dir/site.key"];
    }

    // https://$address:<port> in front of the plain server at $backend; returns "address:port".
    public function tlsFront(string $address, string $backend, string $cert, string $key): string
    {
        self::requireTool('socat');
        $port = self::freePort($address);
        $target = substr($backend, strlen('http://'));
        $command = ['socat', "OPENSSL-LISTEN:$port,bind=$address,reuseaddr,fork,cert=$cert,key=$key,verify=0",
            "TCP:$target"];
        $this->launch($command, [], "{$this->scratch}/socat-$port.log", $address, $port);
        return "$address:$port";
    }

    // ------------------------------------------------------------ HTTP

    // What the installer places beside the scripts: only the key's SHA-256, returned by PHP.
    public static function keyFileText(string $key): string
    {
        return "<?php return '" . hash('sha256', $key) . "';\n";
    }

    // A request without the installer key, as anybody on the net would send it.
    public static function anonymous(string $url, array $headers = []): array
    {
        $key = self::$key;
        self::$key = '';
        try {
            return self::request($url, 'GET', null, $headers);
        } finally {
            self::$key = $key;
        }
    }

    // One request; the body exactly as sent, the status and the header lines.
    public static function request(string $url, string $method = 'GET', ?string $body = null, array $headers = [], float $timeout = 60): array
    {
        if (self::$key !== '') {
            $headers[] = 'X-Tessaly-Key: ' . self::$key;
        }
        $http = ['method' => $method, 'ignore_errors' => true, 'timeout' => $timeout, 'follow_location' => 0];
        if ($body !== null) {
            $http['content'] = $body;
        }
        if ($headers !== []) {
            $http['header'] = implode("\r\n", $headers) . "\r\n";
        }
        $reply = @file_get_contents($url, false, stream_context_create(['http' => $http]));
        $lines = $http_response_header ?? [];
        $status = 0;
        foreach ($lines as $line) {
            if (preg_match('#^HTTP/\S+\s+(\d{3})#', $line, $m) === 1) {
                $status = (int)$m[1];
            }
        }
        return ['status' => $status, 'body' => $reply === false ? '' : $reply, 'headers' => $lines];
    }

    // The reply's lines with the time each arrived, to tell a streamed reply from a buffered one.
    public static function timedLines(string $url): array
    {
        $lines = [];
        $http = ['ignore_errors' => true, 'timeout' => 60];
        if (self::$key !== '') {
            $http['header'] = 'X-Tessaly-Key: ' . self::$key . "\r\n";
        }
        $in = @fopen($url, 'rb', false, stream_context_create(['http' => $http]));
        if ($in === false) {
            return $lines;
        }
        while (($line = fgets($in)) !== false) {
            $lines[] = [microtime(true), rtrim($line, "\n")];
        }
        fclose($in);
        $lines[] = [microtime(true), ''];
        return $lines;
    }

    public static function get(string $url): string
    {
        return self::request($url)['body'];
    }

    public static function header(array $reply, string $name): ?string
    {
        foreach ($reply['headers'] as $line) {
            if (stripos($line, "$name:") === 0) {
                return trim(substr($line, strlen($name) + 1));
            }
        }
        return null;
    }

    // What the same PHP binary says on the command line.
    public static function phpSays(string $code, array $ini = []): string
    {
        $command = escapeshellarg(PHP_BINARY);
        foreach ($ini as $key => $value) {
            $command .= ' -d ' . escapeshellarg("$key=$value");
        }
        return (string)shell_exec($command . ' -r ' . escapeshellarg($code));
    }
}
