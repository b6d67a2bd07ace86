#!/bin/sh
# Runs a command as root in a mount namespace of its own whose mounts are all private, so that
# nothing the command mounts reaches the rest of the system. Exits 125 when no such namespace can
# be made here.
# "unshare -m" first makes the root's mount private, which fails in a chroot whose root is not a
# mount point (a plain debootstrap tree). There the visible mounts are made private, a private
# copy of the root is mounted on a tmpfs of the new namespace, and the command runs chrooted into
# that copy, in the same folder: its root is then a mount point like anywhere else.
set -eu
if unshare -m true 2>/dev/null; then
    exec unshare -m "$@"
fi
# The copy needs a visible mount to hang on; a mount on a folder of the hidden root could reach
# the system's own namespace.
if ! awk '$5 == "/dev" || $5 == "/dev/shm" { found = 1 } END { exit !found }' \
    /proc/self/mountinfo 2>/dev/null ||
    ! unshare -m --propagation unchanged true 2>/dev/null; then
    echo "lv-private-mounts: no mount namespace of our own here" >&2
    exit 125
fi
exec unshare -m --propagation unchanged sh -c '
    set -eu
    # Mount points are listed with "\040" for a space and so on.
    awk "{ print \$5 }" /proc/self/mountinfo | while IFS= read -r target; do
        mount --make-private "$(printf "%b" "$target")"
    done
    mount -t tmpfs -o mode=1777 lv-private-mounts /dev/shm
    mkdir /dev/shm/root
    mount --rbind / /dev/shm/root
    mount --make-rprivate /dev/shm/root
    exec chroot /dev/shm/root sh -c "cd -- \"\$1\" && shift && exec \"\$@\"" sh "$PWD" "$@"
' sh "$@"
