#!/bin/sh
# A phone's shell for tests, as a Linux phone runs it: the phosh shell on the phoc compositor with
# the squeekboard on-screen keyboard, inside a session D-Bus of the run's own. phoc draws into an
# Xvfb of 720x1440 pixels through its X11 backend (its headless backend has no seat, so neither
# input nor the keyboard would work) at scale 2: a 360x720 phone. Taps go to that X display
# (xdotool), keys through the compositor (wtype).
#
# Clients reach the shell with the variables of DIR/env (XDG_RUNTIME_DIR, WAYLAND_DISPLAY,
# DBUS_SESSION_BUS_ADDRESS, and XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE as a Phosh session gives its
# programs; `. DIR/env`), QT_QPA_PLATFORM=wayland and DISPLAY unset.
#
#   phosh.sh start DIR      DIR: an empty folder for this run's files. Prints
#                           "XVFB_PID SESSION_PID :N" once the shell and the keyboard answer (:N is
#                           the X display that phoc draws into); exits 3 when the shell cannot start
#                           here, saying why.
#   phosh.sh shot DIR FILE  Takes a picture of the shell's whole screen into FILE (PNG, 720x1440).
#   phosh.sh keyboard DIR   Prints "true" while the on-screen keyboard shows, else "false".
#   phosh.sh stop PID...    Stops those processes and their descendants, by id.
#   phosh.sh run COMMAND... Runs COMMAND as a client of a shell of its own, with the clients'
#                           variables above, PELLAM_PHONE_SHELL_DIR (the shell's DIR, for shot and
#                           keyboard), PELLAM_PHONE_SHELL_X_DISPLAY (:N, for taps) and
#                           PELLAM_SCREEN_SHOT_COMMAND (a command that takes a picture into the
#                           file named after it); stops the shell after it, and exits with
#                           COMMAND's status (3 when the shell cannot start).
set -eu

. "$(dirname "$0")/lib.sh"

start() {
    dir=$(cd "$1" && pwd)
    for tool in phoc /usr/libexec/phosh squeekboard grim gdbus dbus-run-session gsettings; do
        command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 3; }
    done
    set -- $(sh "$(dirname "$0")/xdisplay.sh" start "$dir" 720 1440 nowm) || exit 3
    xvfb=$1 display=$3
    mkdir -p -m 700 "$dir/run"
    mkdir -p "$dir/home" "$dir/config" "$dir/cache"
    printf '[core]\nxwayland=false\n[output:X11-1]\nmode = 720x1440\nscale = 2\n' >"$dir/phoc.ini"
    # Run inside the session bus: the keyboard turned on for the shell, the bus's address written
    # for the clients, then phoc, which starts squeekboard and phosh (unlocked) once it listens.
    cat >"$dir/shell.sh" <<EOF
#!/bin/sh
squeekboard >"$dir/squeekboard.log" 2>&1 &
exec /usr/libexec/phosh -U >"$dir/phosh.log" 2>&1
EOF
    cat >"$dir/session.sh" <<EOF
#!/bin/sh
gsettings set org.gnome.desktop.a11y.applications screen-keyboard-enabled true
printf 'XDG_RUNTIME_DIR=%s\nWAYLAND_DISPLAY=wayland-0\nDBUS_SESSION_BUS_ADDRESS=%s\nXDG_CURRENT_DESKTOP=Phosh:GNOME\nXDG_SESSION_TYPE=wayland\nexport XDG_RUNTIME_DIR WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP XDG_SESSION_TYPE\n' \
    "$dir/run" "\$DBUS_SESSION_BUS_ADDRESS" >"$dir/env.new"
mv "$dir/env.new" "$dir/env"
exec phoc -S -C "$dir/phoc.ini" -E "$dir/shell.sh"
EOF
    chmod 755 "$dir/shell.sh" "$dir/session.sh"
    env -i PATH="$PATH" HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
        XDG_RUNTIME_DIR="$dir/run" DISPLAY="$display" WLR_BACKENDS=x11 WLR_RENDERER=pixman \
        XDG_CURRENT_DESKTOP=Phosh:GNOME XDG_SESSION_TYPE=wayland \
        dbus-run-session -- "$dir/session.sh" >"$dir/session.log" 2>&1 &
    session=$!
    # Ready once phosh (as org.gnome.Shell) and the keyboard (sm.puri.OSK0) answer on the bus, and
    # the shell has drawn its screen: it owns its names well before that on a busy machine.
    if ! wait_for 600 ready "$dir" || ! wait_for 600 drawn "$dir" || ! running $session; then
        echo "the phone shell did not start: $(tail -n 5 "$dir/session.log" "$dir/phosh.log" 2>&1)" >&2
        stop_tree $session
        stop_tree $xvfb
        exit 3
    fi
    echo "$xvfb $session $display"
}

ready() {
    [ -f "$1/env" ] && [ -S "$1/run/wayland-0" ] || return 1
    (
        . "$1/env"
        gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.NameHasOwner sm.puri.OSK0 2>/dev/null | grep -q true &&
            gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
                --method org.freedesktop.DBus.NameHasOwner org.gnome.Shell 2>/dev/null | grep -q true
    )
}

# True once the screen is not wholly black and holds still: two pictures in a row are the same
# (phosh fades its screen in as it starts).
drawn() {
    shot "$1" "$1/drawn-next.png" 2>/dev/null || return 1
    if [ "$(convert "$1/drawn-next.png" -format '%[fx:maxima]' info:)" = 0 ]; then
        return 1
    fi
    if [ -f "$1/drawn.png" ] && cmp -s "$1/drawn.png" "$1/drawn-next.png"; then
        return 0
    fi
    mv "$1/drawn-next.png" "$1/drawn.png"
    return 1
}

shot() {
    (. "$1/env" && grim "$2")
}

keyboard() {
    (
        . "$1/env"
        gdbus call --session --dest sm.puri.OSK0 --object-path /sm/puri/OSK0 \
            --method org.freedesktop.DBus.Properties.Get sm.puri.OSK0 Visible
    ) | sed -n 's/.*<\(true\|false\)>.*/\1/p'
}

stop() {
    for pid in "$@"; do
        if [ "$pid" -gt 0 ]; then stop_tree "$pid"; fi
    done
}

run() {
    run_dir=$(mktemp -d)
    out=$(start "$run_dir") || { rm -rf "$run_dir"; exit 3; }
    set -- $out "$@"
    xvfb_pid=$1 session_pid=$2 x_display=$3
    shift 3
    run_then 'stop $session_pid $xvfb_pid; rm -rf "$run_dir"' as_client "$@"
}

# Runs COMMAND as a client of the shell that run started.
as_client() (
    . "$run_dir/env"
    unset DISPLAY
    QT_QPA_PLATFORM=wayland PELLAM_PHONE_SHELL_DIR=$run_dir PELLAM_PHONE_SHELL_X_DISPLAY=$x_display
    PELLAM_SCREEN_SHOT_COMMAND="sh '$(cd "$(dirname "$0")" && pwd)/phosh.sh' shot '$run_dir'"
    export QT_QPA_PLATFORM PELLAM_PHONE_SHELL_DIR PELLAM_PHONE_SHELL_X_DISPLAY \
        PELLAM_SCREEN_SHOT_COMMAND
    exec "$@"
)

case ${1:-} in
    start) start "$2" ;;
    shot) shot "$2" "$3" ;;
    keyboard) keyboard "$2" ;;
    stop)
        shift
        stop "$@"
        ;;
    run)
        shift
        run "$@"
        ;;
    *) echo "usage: $0 start DIR | shot DIR FILE | keyboard DIR | stop PID... | run COMMAND..." >&2; exit 2 ;;
esac
