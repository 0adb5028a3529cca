#!/usr/bin/env bash
# Damaged packages: an installation executable cut short, or with 16 bytes
# changed in its descriptor, at the start, middle or end of its payload, or
# in its locale section, as tar.gz and as ZIP, installed into a local folder,
# over FTP and over SFTP. Every run fails (exit status 1) with a message
# that calls the package damaged or corrupt, and the target folder is left as
# it was: its earlier file untouched, nothing of the package, no helper file.
# Usage: damaged_test.sh TESSALY_INSTALL TESSALY_PACK
. "$(dirname "$0")/lib.sh"

# An application of a few hundred files, varied enough that every part of
# the payload is file data or headers.
app=$work/stage/shop
mkdir -p "$app/lib" "$app/data"
python3 - "$app" <<'PY'
import os, random, sys
random.seed(7)
root = sys.argv[1]
words = ["alpha", "beta", "gamma", "delta", "order", "cart", "price", "item", "<?php", "echo", "$x", ";"]
for i in range(300):
    folder = os.path.join(root, "lib", "m%02d" % (i % 17))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%03d.php" % i), "w") as f:
        f.write(" ".join(random.choice(words) for _ in range(random.randint(50, 800))))
with open(os.path.join(root, "index.php"), "w") as f:
    f.write("<?php echo 'shop';\n")
PY
cat >"$work/shop.manifest.json" <<'JSON'
{"product_name": "Shop", "product_version": "1", "package_id": 3002, "package_folder": "shop",
 "launch_page": "index.php", "flags": {"local_installation_allowed": true}, "permissions": {"data/": "770"}}
JSON

# damage FILE KIND: changes the file in place. The sections come from the
# trailer: descriptor, payload and locale starts, then the trailer itself.
damage() {
    python3 - "$1" "$2" <<'PY'
import os, struct, sys
path, kind = sys.argv[1], sys.argv[2]
data = bytearray(open(path, "rb").read())
size = len(data)
_, desc, payload, locale = struct.unpack("<4i", bytes(data[-16:]))
def flip(at):
    for i in range(16):
        data[at + i] ^= 0x5A
if kind == "cut":
    del data[(payload + locale) // 2:]
elif kind == "descriptor":
    flip((desc + payload) // 2 - 8)
elif kind == "payload-start":
    flip(payload + 40)
elif kind == "payload-middle":
    flip((payload + locale) // 2)
elif kind == "payload-end":
    flip(locale - 20)
elif kind == "locale":
    flip((locale + size - 16) // 2 - 8)
open(path, "wb").write(data)
PY
}

# The target before the installation: one earlier file of the user's.
prepare_site() {
    local dir=$TESSALY_WEB_ROOT/$1
    mkdir -p "$dir/earlier"
    echo "kept" >"$dir/earlier/keep.txt"
    chown -R "$TESSALY_WEB_USER" "$dir"
    (cd "$dir" && find . | sort) >"$work/before.list"
}

target_unchanged() {
    local dir=$TESSALY_WEB_ROOT/$1
    [ "$(cat "$dir/earlier/keep.txt" 2>/dev/null)" = kept ] &&
        diff "$work/before.list" <(cd "$dir" && find . | sort) >/dev/null
}

table=()
for format in tgz zip; do
    zip_option=()
    [ "$format" = zip ] && zip_option=(--zip)
    sound=$work/shop-$format-setup
    "$TESSALY_PACK" --manifest "$work/shop.manifest.json" --app "$app" "${zip_option[@]}" -o "$sound" \
        >/dev/null || { not_ok "$format: pack"; continue; }
    for kind in cut descriptor payload-start payload-middle payload-end locale; do
        installer=$work/shop-$format-$kind-setup
        cp "$sound" "$installer"
        damage "$installer" "$kind"
        chmod 755 "$installer"
        for target in local ftp sftp; do
            label="$format $kind $target"
            site=$(new_site "dmg-$format-$kind-$target")
            prepare_site "$site"
            log=$work/run.log
            case $target in
            local)
                run_as_web "$log" --target local --folder "$TESSALY_WEB_ROOT/$site" \
                    --web-address "http://$TESSALY_FTP_HOST/$site/" "$installer"
                ;;
            ftp)
                TESSALY_PASSWORD=$TESSALY_FTP_PASS run_install "$log" --target ftp --host "$TESSALY_FTP_HOST" \
                    --user "$TESSALY_FTP_USER" --folder "$TESSALY_FTP_WEB_FOLDER/$site" "$installer"
                ;;
            sftp)
                TESSALY_PASSWORD=$TESSALY_SFTP_PASS run_install "$log" --target sftp \
                    --host "$TESSALY_SFTP_HOST" --port "$TESSALY_SFTP_PORT" --user "$TESSALY_SFTP_USER" \
                    --folder "$TESSALY_FTP_WEB_FOLDER/$site" --trust-host-key "$TESSALY_SSH_HOSTKEY_FINGERPRINT" \
                    "$installer"
                ;;
            esac
            status=$?
            named=no
            grep -qiE "damaged|corrupt" "$log" && named=yes
            left=same
            target_unchanged "$site" || left=changed
            table+=("$(printf '%-4s %-15s %-5s exit %-3s message %-3s target %s' "$format" "$kind" "$target" \
                "$status" "$named" "$left")")
            if [ "$status" -eq 1 ] && [ "$named" = yes ] && [ "$left" = same ]; then
                ok "$label: refused, the target as it was"
            else
                not_ok "$label: exit $status, damage named: $named, target $left"
                show_log "$log"
                (cd "$TESSALY_WEB_ROOT/$site" && find . | sort | head -n 20) >&2
            fi
        done
    done
done
printf '%s\n' "${table[@]}"

finish
