# Shared set-up for the report listing scripts: a configuration file and master files written
# byte by byte.  Source after tmux_lib.sh.

# master_record NAME DOWNLOADS DATE: one 22-byte master record on standard output (DOWNLOADS 0-255).
master_record() {
    local name="$1" downloads="$2" date="$3"
    printf "\\$(printf '%03o' "${#name}")%s" "$name"
    head -c $((12 - ${#name})) /dev/zero
    printf "\\$(printf '%03o' "$downloads")\\000"
    printf "\\$(printf '%03o' "${#date}")%s" "$date"
    head -c $((6 - ${#date})) /dev/zero
}

# write_config DIR: korva.cfg naming dlmast.mas.
write_config() {
    printf 'Test BBS\r\ndlmast.mas\r\ndl.lst\r\nbulletin.txt\r\n0\r\n' >"$1/korva.cfg"
}

# numbered_records COUNT DOWNLOADS DATE: records NAME0000.ZIP, NAME0001.ZIP, ...
numbered_records() {
    local i
    for ((i = 0; i < $1; i++)); do master_record "$(printf 'NAME%04d.ZIP' "$i")" "$2" "$3"; done
}

# start_report DIR BINARY: runs report in DIR and passes its title screen.
start_report() {
    tmux_start "$1"
    tmux_run "clear; '$2'; echo rc=\$?"
    tmux_wait "Press any key to continue"
    tmux_keys Space
    tmux_wait "[ Main Menu ]"
}
