#!/usr/bin/env bash
# Set-up from nothing: in a minimal root of a Debian release (debootstrap --variant=minbase,
# plus make and sudo, what a user needs to type the README's commands), a clean checkout (git
# archive of HEAD) runs `make run` to the show's prompt on this machine's X server and out with
# ESC, then `make package`; the packages it made are installed with apt, the installed show is
# run to its prompt and out, and the packages are purged, leaving none of their files behind.
# AS says who types the commands: root, or `user`, an ordinary user with sudo and the umask of
# a login with a group of its own (0002). With WHAT `test` the checkout runs the whole of
# `make test` instead (but for bare_root, which would nest roots), and needs no X display; with
# WHAT `web` it runs `make web`, which must print no warning and leave the page in build-web/site.
#
# The root with the build section installed by the checkout's own scripts/setup (as AS) is kept
# under WORK between runs, keyed on scripts/packages.txt, scripts/setup, AS, debootstrap's
# parameters, how the base is made and the machine's own certificate authorities; each run
# works on an overlay of it (or a copy) and throws that away. Needs root (debootstrap, chroot,
# mount), an X display (DISPLAY) and the Debian archive through this machine's apt sources.
# Every step has a time limit; whatever way the script ends, it unmounts everything it
# mounted, ends what runs in the root and removes the run's root.
#
# Usage: bare_root.sh SOURCE_DIR WORK_DIR SECONDS SUITE AS [WHAT]
#   SECONDS: the time it may take, all steps together; SUITE: bookworm or trixie;
#   AS: root or user; WHAT: commands (the default), test or web
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
# The checkout may belong to the user who ran sudo: git would refuse it to root.
git=(git -c safe.directory="$source_dir" -C "$source_dir")
suite=$4
as=$5
what=${6:-commands}
[[ "$as" == root || "$as" == user ]] || { echo "bare_root: AS is root or user, not '$as'" >&2; exit 64; }
[[ "$what" == commands || "$what" == test || "$what" == web ]] || { echo "bare_root: WHAT is commands, test or web" >&2; exit 64; }
variant=minbase
include="make,sudo"
jobs=${JOBS:-$(nproc)}
run=$work/run
logs=$work/logs
deadline=$3
if [[ "$as" == root ]]; then
  home=/root
  path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games
else
  home=/home/user
  path=/usr/local/bin:/usr/bin:/bin:/usr/games
fi

fail() {
  echo "bare_root: $*" >&2
  exit 1
}

step_pid=""

# Everything mounted under WORK, deepest first.
our_mounts() {
  awk -v w="$work/" 'index($5, w) == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# The processes that run with their root inside WORK.
processes_in_roots() {
  local p root
  for p in /proc/[0-9]*; do
    root=$(readlink "$p/root" 2>/dev/null) || continue
    if [[ "$root/" == "$work/"* ]]; then echo "${p#/proc/}"; fi
  done
}

# Ends them, by process id.
end_processes() {
  local p
  for p in $(processes_in_roots); do kill -KILL "$p" 2>/dev/null || true; done
}

clean_up() {
  local -
  set +e
  [[ -z "$step_pid" ]] || kill -TERM "$step_pid" 2>/dev/null
  end_processes
  local m
  for m in $(our_mounts); do umount "$m" 2>/dev/null || umount -l "$m"; done
  if [[ -n "$(our_mounts)" ]]; then
    # Never remove files through a mount that is still there (/dev, the X sockets).
    echo "bare_root: still mounted, nothing removed: $(our_mounts)" >&2
    exit 1
  fi
  rm -rf --one-file-system "$run" "$work"/base-*.new
}

# A private mount: nothing mounted below it reaches the machine's own tree, nor the reverse.
mount_private() {
  mount "$@"
  mount --make-private "${@: -1}"
}

mount_system() {
  local root=$1
  mount_private -t proc proc "$root/proc"
  mount_private --bind /dev "$root/dev"
  mount_private --bind /dev/pts "$root/dev/pts"
  # The tests' shared memory (MIT-SHM, POSIX) and what they read of the machine.
  mount_private -t tmpfs -o mode=1777 shm "$root/dev/shm"
  mount_private -t sysfs -o ro sysfs "$root/sys"
}

# typed ROOT COMMAND: sets `typed` to the command line that runs COMMAND with sh in ROOT as the
# one who types the README's commands, with what a login gives them: their home, a PATH, the
# umask, and this test's display.
typed() {
  local user=() enter=(chroot) new_root=$1
  [[ "$as" == root ]] || user=(--userspec=user:user --groups=user)
  [[ "$what" != test ]] || enter=("${own_root[@]}" "$1" chroot) new_root=/
  typed=("${enter[@]}" "${user[@]}" "$new_root" env -i HOME="$home" USER="$as" LOGNAME="$as"
    PATH="$path" LANG=C.UTF-8 TERM=xterm JOBS="$jobs" DISPLAY="${DISPLAY:-}"
    XAUTHORITY=/tmp/.Xauthority sh -c "umask $umask && $2")
}
# Like chroot, but the root is the root of a mount namespace of its own (pivot_root), in a
# process namespace that ends all in it when it ends: the kernel lets no chrooted process make
# a user namespace, and the tests make them (unshare). The root's own mounts come along.
# `"${own_root[@]}" ROOT COMMAND...`: COMMAND runs in ROOT, which is / there.
# shellcheck disable=SC2016 # the inner shell's own variables
own_root=(unshare --mount --pid --fork --kill-child --propagation private sh -c '
  root=$1
  shift
  mount --rbind "$root" "$root" && cd "$root" && mkdir -p .old-root &&
    pivot_root . .old-root && umount -l /.old-root && rmdir /.old-root &&
    mount -t proc proc /proc && exec "$@"' sh)
umask=0022
[[ "$as" == root ]] || umask=0002
# What they type for root's own commands.
sudo=""
[[ "$as" == root ]] || sudo="sudo"

# step NAME SECONDS COMMAND...: runs a step with a time limit, its output in logs/NAME.log;
# on failure names the step and shows the end of its output. No step runs past the script's
# own deadline, which comes before CTest's: a test CTest kills cannot clean up.
step() {
  local name=$1 limit=$2 start=$SECONDS
  shift 2
  ((limit < deadline - SECONDS)) || limit=$((deadline - SECONDS))
  ((limit > 0)) || fail "no time left for step '$name'"
  echo "bare_root: $name"
  # In the background, so that a signal to this script is handled at once, not after the step.
  timeout -k 10 "$limit" "$@" >"$logs/$name.log" 2>&1 &
  step_pid=$!
  if ! wait $step_pid; then
    tail -n 40 "$logs/$name.log" >&2
    fail "step '$name' failed (after $((SECONDS - start)) s; log: $logs/$name.log)"
  fi
  echo "bare_root: $name: $((SECONDS - start)) s"
}

# Apt's packages already downloaded on this machine (Debian's own files), linked into the root's
# cache or else copied, so that apt fetches only what is missing.
seed_apt_cache() {
  local cache=$1/var/cache/apt/archives
  mkdir -p "$cache"
  compgen -G "/var/cache/apt/archives/*.deb" >/dev/null || return 0
  cp -l /var/cache/apt/archives/*.deb "$cache/" 2>/dev/null ||
    cp -n /var/cache/apt/archives/*.deb "$cache/"
}

checkout_into() {
  mkdir -p "$1$home/daybreak"
  "${git[@]}" archive HEAD | tar -x -C "$1$home/daybreak"
  [[ "$as" == root ]] || chroot "$1" chown -R user:user "$home/daybreak"
}

# The ordinary user, with a group of its own and sudo without a password, as on a desktop
# whose user may administer it.
add_user() {
  chroot "$1" useradd --create-home --user-group --shell /bin/bash user
  echo "user ALL=(ALL:ALL) NOPASSWD: ALL" >"$1/etc/sudoers.d/user"
  chmod 0440 "$1/etc/sudoers.d/user"
}

# The lines of a log that a user should not see: warnings, debconf's complaints, apt's errors.
check_quiet() {
  local noise
  noise=$(grep -iE '(^|[^a-z_])warn(ing)?s?([^a-z_]|$)|^debconf: |^(W|E): ' "$logs/$1.log" || true)
  [[ -z "$noise" ]] || fail "step '$1' printed warnings:
$noise"
}

# The root with debootstrap's base and the build section, made once for a key.
make_base() {
  local base=$1 new=$1.new
  rm -rf "$new"
  step debootstrap 1800 debootstrap --variant=$variant --include=$include "$suite" "$new" "$mirror"
  rm -f "$new/etc/apt/sources.list.d/"* "$new/etc/apt/sources.list"
  echo "$sources" >"$new/etc/apt/sources.list"
  cp /etc/resolv.conf /etc/hosts "$new/etc/"
  # The certificate authorities this machine trusts besides Debian's (a proxy's, say), so that
  # the root reaches the npm registry as the machine does: ca-certificates takes them in when
  # it is installed.
  mkdir -p "$new/usr/local/share/ca-certificates"
  cp -r /usr/local/share/ca-certificates/. "$new/usr/local/share/ca-certificates/" 2>/dev/null || true
  # A root for tests, never booted: dpkg need not sync every file it unpacks to the disk.
  echo force-unsafe-io >"$new/etc/dpkg/dpkg.cfg.d/unsafe-io"
  seed_apt_cache "$new"
  [[ "$as" == root ]] || add_user "$new"
  checkout_into "$new"
  mount_system "$new"
  typed "$new" "cd ~/daybreak && scripts/setup build"
  step setup_build 3600 "${typed[@]}"
  check_quiet setup_build
  chroot "$new" apt-get clean
  rm -rf "${new:?}$home/daybreak"
  end_processes
  for m in $(our_mounts); do umount "$m"; done
  local old
  for old in "$work"/base-*; do [[ "$old" == "$new" ]] || rm -rf --one-file-system "$old"; done
  mv "$new" "$base"
}

# A throw-away root for this run: an overlay on the base, or a copy where overlays cannot be.
# The machine's downloaded packages go into the overlay's upper layer before it is mounted:
# there they can be links, which cannot cross into an overlay.
make_run_root() {
  local base=$1
  mkdir -p "$run/upper" "$run/overlay-work" "$run/root"
  seed_apt_cache "$run/upper"
  if ! mount_private -t overlay overlay \
    -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/overlay-work" "$run/root" 2>/dev/null; then
    rmdir "$run/root"
    cp -a "$base" "$run/root"
    seed_apt_cache "$run/root"
  fi
}

# Paths that a package's files would take and that are not in the root yet.
new_paths() {
  local root=$1 deb
  shift
  for deb in "$@"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||; s|/$||' | grep -v '^$' |
      while read -r p; do [[ -e "$root/$p" || -L "$root/$p" ]] || echo "$p"; done
  done | sort -u
}

if [[ $(id -u) -ne 0 ]]; then
  sudo -n true 2>/dev/null || fail "needs root (debootstrap, chroot and mount): run it as root or with sudo"
  exec sudo -n --preserve-env=DISPLAY,XAUTHORITY,JOBS "$0" "$@"
fi
[[ "$what" != commands || -n "${DISPLAY:-}" ]] || fail "needs an X display (DISPLAY)"
"${git[@]}" rev-parse --verify -q HEAD >/dev/null || fail "$source_dir is no git checkout"
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
clean_up # what a run that was killed may have left
mkdir -p "$logs"
rm -f "$logs"/*.log

sources=$("$here/apt_sources.py" "$suite") || fail "no Debian source in this machine's apt sources to make $suite of"
mirror=$(echo "$sources" | awk 'NR == 1 { print $2 }')
key=$({
  echo "$suite $as $variant $include $(dpkg --print-architecture)"
  echo "$sources"
  "${git[@]}" show HEAD:scripts/packages.txt HEAD:scripts/setup
  # How the base is made, and the machine's authorities that go into it.
  declare -f make_base add_user
  find /usr/local/share/ca-certificates -type f -exec cat {} + 2>/dev/null || true
} | sha256sum | cut -c1-16)
base=$work/base-$key
if [[ -d "$base" ]]; then echo "bare_root: the base root $key is ready"; else make_base "$base"; fi

make_run_root "$base"
root=$run/root
cp /etc/resolv.conf /etc/hosts "$root/etc/"
checkout_into "$root"
mount_system "$root"

if [[ "$what" == test ]]; then
  mkdir -m 1777 "$root/tmp/.X11-unix" # the tests' own X servers' sockets
  typed "$root" "cd ~/daybreak && make test CTEST_ARGS='-LE bare_root'"
  step make_test "$deadline" "${typed[@]}"
  echo "bare_root: make test passed in $suite as $as"
  exit 0
fi

if [[ "$what" == web ]]; then
  typed "$root" "cd ~/daybreak && make web"
  step make_web "$deadline" "${typed[@]}"
  check_quiet make_web
  for file in index.html page.js daybreak.js daybreak.wasm music.dat show.dat; do
    [[ -s "$root$home/daybreak/build-web/site/$file" ]] || fail "make web left no $file in build-web/site/"
  done
  echo "bare_root: make web built the page in $suite as $as"
  exit 0
fi

mkdir -p "$root/tmp/.X11-unix"
mount_private --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
if [[ -n "${XAUTHORITY:-}" && -f "$XAUTHORITY" ]]; then
  cp "$XAUTHORITY" "$root/tmp/.Xauthority"
  [[ "$as" == root ]] || chroot "$root" chown user:user /tmp/.Xauthority
fi

typed "$root" "cd ~/daybreak && make run"
step make_run 3600 "$here/prompt.py" 3500 "${typed[@]}"
check_quiet make_run
typed "$root" "cd ~/daybreak && make package"
step make_package 3600 "${typed[@]}"
check_quiet make_package

debs=("$root$home"/daybreak/build-package/*.deb)
[[ -f "${debs[0]}" ]] || fail "make package made no .deb in build-package/"
names=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | tr '\n' ' ')
new_paths "$root" "${debs[@]}" >"$run/package-paths"
typed "$root" "$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y $(printf "$home/daybreak/build-package/%s " "${debs[@]##*/}")"
step install 1800 "${typed[@]}"
odd=$(while read -r p; do
  [[ -d "$root/$p" && ! -L "$root/$p" && $(stat -c %a "$root/$p") != 755 ]] && echo "/$p"
done <"$run/package-paths" || true)
[[ -z "$odd" ]] || fail "folders the packages made are not rwxr-xr-x: $odd"
find "$root/tmp" -mindepth 1 -maxdepth 1 | sort >"$run/tmp-before"
typed "$root" "cd / && daybreak"
step installed_show 300 "$here/prompt.py" 120 "${typed[@]}"
find "$root/tmp" -mindepth 1 -maxdepth 1 | sort | diff "$run/tmp-before" - >&2 || fail "the installed show changed /tmp (above)"
typed "$root" "$sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y $names"
step remove 900 "${typed[@]}"
for name in $names; do
  # shellcheck disable=SC2016 # dpkg-query's own field syntax
  status=$(chroot "$root" dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null || true)
  [[ -z "$status" || "$status" == not-installed ]] || fail "$name is still '$status' after the purge"
done
left=$(while read -r p; do [[ -e "$root/$p" || -L "$root/$p" ]] && echo "/$p"; done <"$run/package-paths" || true)
[[ -z "$left" ]] || fail "the purge left the packages' files: $left"
running=$(for p in $(processes_in_roots); do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)
[[ -z "$running" ]] || fail "still running in the root: $running"
echo "bare_root: set-up, build, show, package, install and removal all passed in $suite as $as"
