#!/usr/bin/env bash
# Prints "yes" when the 32-bit Wine loader runs natively: it starts, and no binfmt_misc handler stands between the
# kernel and i386 programs. An emulator registered for them makes `wine --version` succeed as well, and the whole
# suite would then run emulated, a hundred times slower. (The kernel tries binfmt_misc before its own ELF loader,
# so such a handler takes i386 programs even where the kernel could run them.)
BINFMT=/proc/sys/fs/binfmt_misc
if [[ -r $BINFMT/status && $(cat "$BINFMT/status") == enabled ]]; then
    for entry in "$BINFMT"/*; do
        case ${entry##*/} in register | status) continue ;; esac
        [[ $(head -1 "$entry" 2>/dev/null) == enabled ]] || continue
        offset=$(sed -n 's/^offset //p' "$entry")
        magic=$(sed -n 's/^magic //p' "$entry")
        # 32-bit little-endian ELF whose e_machine (bytes 18-19) is 3, i386.
        if [[ ${offset:-0} == 0 && $magic == 7f454c460101* && ${magic:36:4} == 0300 ]]; then
            exit 0
        fi
    done
fi
/usr/lib/wine/wine --version >/dev/null 2>&1 && echo yes
exit 0
