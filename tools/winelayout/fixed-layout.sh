# Sourced first by the scripts that start Wine: the script starts again with address-space randomisation off,
# and so does everything it starts. Without it, about one Wine process start in a few thousand ends before the
# program runs ("failed to map the shared user data", exit code 1): tools/winelayout/winelayout.py says why.
# Where setarch is missing or the flag does not hold, the script goes on as it is.
if [[ -z ${HALVERNIK_FIXED_LAYOUT:-} && -f ${BASH_SOURCE[1]:-} && -r /proc/self/personality ]] &&
    (((0x$(</proc/self/personality) & 0x40000) == 0)) && setarch "$(uname -m)" -R true >/dev/null 2>&1; then
    export HALVERNIK_FIXED_LAYOUT=1  # tried once: no second start if the flag did not hold
    exec setarch "$(uname -m)" -R bash "${BASH_SOURCE[1]}" "$@"
fi
