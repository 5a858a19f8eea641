#!/usr/bin/env bash
# Builds x86 and x64, measures the launcher beside the bare Windows costs under Wine, prints one table.
# The table also goes to build/bench.md. SOAK_SECONDS (default 60) sets the long wait, FLOODS (default
# 10, at least 2) the number of floods of ignored events; ORVA_BUILD_PREFIX
# (default "build/") picks other build trees, "<prefix>x86" and "<prefix>x64", and writes "<prefix>bench.md".
# ARCHES (default "x86 x64") and SECTIONS (default all: scan,handles,launch,exit,memory,cpu,flood,trace,soak)
# run only some of the table, e.g. SECTIONS=memory,flood ARCHES=x64; the rows of the others say "not run".
# Where 32-bit programs run through a CPU emulator, x86 runs only the rows that do not time anything.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
soak_seconds=${SOAK_SECONDS:-60}
floods=${FLOODS:-10}
prefix=${ORVA_BUILD_PREFIX:-build/}
table_file="${prefix}bench.md"
read -r -a arches <<<"${ARCHES:-x86 x64}"
all_sections=scan,handles,launch,exit,memory,cpu,flood,trace,soak
# What a CPU emulator does not distort: counts, and sizes read from the address space and the module list.
untimed_sections=handles,memory,flood,soak
sections=${SECTIONS:-$all_sections}

./scripts/setup.sh
. scripts/wine-env.sh
. scripts/xvfb.sh

build_dir() { echo "$here/$prefix$1"; }

# True when an enabled binfmt_misc handler takes 32-bit x86 ELF programs: a user-mode emulator runs them.
x86_emulated() {
    local handler
    for handler in /proc/sys/fs/binfmt_misc/*; do
        [ -r "$handler" ] && grep -qx enabled "$handler" 2>/dev/null &&
            grep -qE '^magic 7f454c4601[0-9a-f]{26}0300' "$handler" 2>/dev/null && return 0
    done
    return 1
}

emulated() { [ "$1" = x86 ] && x86_emulated; }

# The sections of the comma-separated list $1 that are also in $2, in the order of $1.
common_sections() {
    local name out=
    for name in ${1//,/ }; do
        [[ ",$2," == *",$name,"* ]] && out+=${out:+,}$name
    done
    echo "$out"
}

# The driver's sections for one architecture: those asked for; under emulation, only the ones that
# time nothing.
sections_of() {
    if emulated "$1"; then
        common_sections "$sections" "$untimed_sections"
    else
        common_sections "$sections" "$all_sections"
    fi
}

# Builds the driver and what it starts, nothing else (the tests are not needed here).
build_all() {
    local arch dir
    for arch in "${arches[@]}"; do
        dir=$(build_dir "$arch")
        echo "== build $arch in $dir"
        if [ "$prefix" = build/ ]; then
            [ -f "$dir/CMakeCache.txt" ] || cmake --preset "$arch" >/dev/null
        else
            [ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
                -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-$arch.cmake" >/dev/null
        fi
        cmake --build "$dir" --target launcher_bench -- -j"$(nproc)" | grep -vE '^\[[0-9]+/[0-9]+\] ' || true
        test "${PIPESTATUS[0]}" -eq 0
    done
}

started_prefixes=()
stop_everything() {
    local p
    for p in "${started_prefixes[@]+"${started_prefixes[@]}"}"; do
        WINEPREFIX=$p "$ORVA_WINESERVER" -k >/dev/null 2>&1 || true
    done
    if [ -n "${ORVA_XVFB_PID:-}" ]; then
        kill "$ORVA_XVFB_PID" 2>/dev/null || true
        wait "$ORVA_XVFB_PID" 2>/dev/null || true
    fi
}

# Runs the driver of one architecture; its figures go to $2, prefixed with the architecture.
measure() {
    local arch=$1 out=$2 dir raw only
    dir=$(build_dir "$arch")
    export ORVA_WINEPREFIX="$dir/wineprefix"
    orva_wine_env "$arch"
    started_prefixes+=("$WINEPREFIX")
    "$here/scripts/wine-prefix.sh" "$arch"  # also starts the prefix's server for the whole run
    raw="$dir/bench-figures.txt"
    only=$(sections_of "$arch")
    local options=(--soak-seconds "$soak_seconds" --floods "$floods" --only "$only")
    emulated "$arch" && printf '%s\temulated\t1\t\n' "$arch" >>"$out"
    printf '%s\tran\t1\t%s\n' "$arch" "$only" >>"$out"
    echo "== bench $arch (long wait ${soak_seconds} s; sections $only)"
    [ -n "$only" ] || return 0
    local status=0
    "$here/scripts/wine-run.sh" "$arch" "$dir/bin/launcher_bench.exe" "${options[@]}" >"$raw" || status=$?
    tr -d '\r' <"$raw" | awk -v a="$arch" 'BEGIN { OFS = "\t" } NF { print a, $0 }' >>"$out"
    return $status
}

size_figures() {
    local arch exe
    for arch in "${arches[@]}"; do
        exe="$(build_dir "$arch")/bin/ORVALauncher.exe"
        [ -f "$exe" ] && printf '%s\tsize_bytes\t%s\tbytes\n' "$arch" "$(stat -c %s "$exe")"
    done
    return 0
}

# Turns "arch<TAB>figure<TAB>value<TAB>unit" lines into the markdown table.
make_table() {
    awk -F '\t' '
    { v[$1, $2] = $3; u[$1, $2] = $4 }
    $2 == "failed" { failed[$1] = failed[$1] "\n- " $1 " " $3 ": " $4 }
    $2 == "emulated" { emulated[$1] = 1 }
    function has(a, n) { return ((a, n) in v) }
    function ms(us) { return sprintf("%.1f", us / 1000) }
    function mb(kb) { return sprintf("%.1f MB", kb / 1024) }
    function signed(x) { return (x >= 0 ? "+" : "") x }
    # Rows that time something: under emulation they would time the emulator.
    function timed(k) { return k == "scan" || k == "launch" || k == "exit" || k == "cpu" || k ~ /^trace/ }
    # The driver section that measures row k.
    function section_of(k) {
        if (k ~ /^memory/) return "memory"
        if (k ~ /^flood/) return "flood"
        if (k ~ /^trace/) return "trace"
        if (k ~ /^soak/) return "soak"
        return k
    }
    function ran(a, k) {
        if (k == "size") return has(a, "ran")
        return index("," u[a, "ran"] ",", "," section_of(k) ",") > 0
    }
    function flood_series(a,    i, text) {
        text = v[a, "flood_after_1_ws_kb"]
        for (i = 2; i <= v[a, "flood_count"]; i++)
            text = text " " v[a, "flood_after_" i "_ws_kb"]
        return text
    }
    # The flood after which the working set was highest (the first such): a queue or a heap that
    # grows to what a flood needs stops there; a leak keeps raising it to the last flood.
    function flood_peak_at(a,    i, at) {
        at = 1
        for (i = 2; i <= v[a, "flood_count"]; i++)
            if (v[a, "flood_after_" i "_ws_kb"] > v[a, "flood_after_" at "_ws_kb"]) at = i
        return at
    }
    # How many of the last floods must raise the working set no higher: a third of them, one at least.
    function flood_quiet(n) { return int(n / 3) > 1 ? int(n / 3) : 1 }
    # The flood by which growth must have stopped.
    function flood_settle_by(a) { return v[a, "flood_count"] - flood_quiet(v[a, "flood_count"]) }
    # One kind of region, launcher / bare host: committed, and resident where the system tells.
    function memory_part(a, kind,    l, b, text) {
        l = "memory_launcher_" kind; b = "memory_bare_control_" kind
        text = sprintf("%s %s / %s committed", kind, mb(v[a, l "_committed_kb"]), mb(v[a, b "_committed_kb"]))
        if (has(a, l "_resident_kb"))
            text = text sprintf(" (%s / %s resident)", mb(v[a, l "_resident_kb"]), mb(v[a, b "_resident_kb"]))
        return text
    }
    function cpu_ratio(a,    bare) {
        bare = v[a, "idle_cpu_bare_walking_percent"]
        return bare > 0 ? v[a, "idle_cpu_percent"] / bare : (v[a, "idle_cpu_percent"] > 0 ? 1e9 : 1)
    }
    # Over the floods after the first: what the first makes once (a lazily made object) is no leak.
    function growth(a, name) { return v[a, "flood_after_last_" name] - v[a, "flood_after_first_" name] }
    # The figure whose absence means the measurement failed.
    function key_of(k) {
        if (k == "scan") return "scan_ratio"
        if (k == "handles") return "handle_growth"
        if (k == "launch") return "launch_overhead_median_ms"
        if (k == "exit") return "exit_max_ms"
        if (k == "cpu") return "idle_cpu_bare_walking_percent"
        if (k == "memory") return "memory_ratio"
        if (k == "memory_parts") return "memory_launcher_private_committed_kb"
        if (k == "size") return "size_bytes"
        if (k ~ /^flood/) return "flood_boxes"
        if (k == "trace_flood") return "trace_flood_cpu_ms_traced"
        if (k == "trace_idle") return "trace_idle_cpu_percent_traced"
        return "soak_last_handles"
    }
    function text(k, a) {
        if (k == "scan")
            return sprintf("%.3f× (%s vs %s ms; 8-bit walk %s ms; %d processes)", v[a, "scan_ratio"],
                           ms(v[a, "scan_launcher_us"]), ms(v[a, "scan_bare_us"]), ms(v[a, "scan_bare_8bit_us"]),
                           v[a, "scan_processes"])
        if (k == "handles")
            return sprintf("%s (of %d)", signed(v[a, "handle_growth"]), v[a, "handle_count_before"])
        if (k == "launch")
            return sprintf("%.0f ms (max %.0f; Sim = 1 → ORVA.exe running %.0f, → listed %.0f; bare CreateProcess → running %.0f, → listed %.0f; bare pipe delivery %.1f)",
                           v[a, "launch_overhead_median_ms"], v[a, "launch_overhead_max_ms"], v[a, "launch_median_ms"],
                           v[a, "launch_listed_median_ms"], v[a, "bare_start_median_ms"],
                           v[a, "bare_start_listed_median_ms"], v[a, "bare_delivery_median_ms"])
        if (k == "exit")
            return sprintf("%.2f s (median %.2f s)", v[a, "exit_max_ms"] / 1000, v[a, "exit_median_ms"] / 1000)
        if (k == "cpu")
            return sprintf("%s (%.2f %% vs %.2f %%; bare window not walking %.2f %%; one detection call %.1f ms CPU; long wait %.2f %%)",
                           v[a, "idle_cpu_bare_walking_percent"] > 0 ? sprintf("%.2f×", cpu_ratio(a)) : "no bare figure",
                           v[a, "idle_cpu_percent"], v[a, "idle_cpu_bare_walking_percent"], v[a, "idle_cpu_bare_percent"],
                           v[a, "idle_detection_cpu_us"] / 1000, v[a, "soak_cpu_percent"])
        if (k == "memory")
            return sprintf("%.2f× (%s vs %s, the bare window hosting the same control; without OLE %s; working set now %s vs %s)",
                           v[a, "memory_ratio"], mb(v[a, "memory_launcher_kb"]), mb(v[a, "memory_bare_control_kb"]),
                           mb(v[a, "memory_bare_kb"]), mb(v[a, "memory_launcher_now_kb"]), mb(v[a, "memory_bare_control_now_kb"]))
        if (k == "memory_parts")
            return sprintf("%s; threads %d / %d; modules %d / %d, only in the launcher: %s; only in the bare host: %s",
                           memory_part(a, "image") "; " memory_part(a, "mapped") "; " memory_part(a, "private"),
                           v[a, "memory_launcher_threads"], v[a, "memory_bare_control_threads"],
                           v[a, "memory_launcher_modules"], v[a, "memory_bare_control_modules"],
                           u[a, "memory_launcher_only_modules"], u[a, "memory_bare_control_only_modules"])
        if (k == "size")
            return sprintf("%.0f KB", v[a, "size_bytes"] / 1024)
        if (k == "flood_starts")
            return sprintf("%d start(s), %d box(es)", v[a, "flood_addon_starts"], v[a, "flood_boxes"])
        if (k == "flood_handles")
            return sprintf("%s (%d → %d → %d; new in the first: %s; in the later ones: %s)", signed(growth(a, "handles")),
                           v[a, "flood_before_handles"], v[a, "flood_after_first_handles"],
                           v[a, "flood_after_last_handles"], u[a, "flood_first_new_handles"],
                           u[a, "flood_later_new_handles"])
        if (k == "flood_memory")
            return sprintf("highest after flood %d of %d: %d KB (%s KB from the first to the last; %d → %d → %d KB; after each: %s)",
                           flood_peak_at(a), v[a, "flood_count"], v[a, "flood_after_" flood_peak_at(a) "_ws_kb"],
                           signed(growth(a, "ws_kb")), v[a, "flood_before_ws_kb"], v[a, "flood_after_first_ws_kb"],
                           v[a, "flood_after_last_ws_kb"], flood_series(a))
        if (k == "trace_flood")
            return sprintf("%.0f ms without a listener (untraced build %.0f ms; with a listener %.0f ms, %d lines for the whole run; one line %.0f µs unheard, %.0f µs heard; a session of lines in the log file %.2f ms off the GUI thread)",
                           v[a, "trace_flood_cpu_ms_traced"], v[a, "trace_flood_cpu_ms_untraced"],
                           v[a, "trace_flood_cpu_ms_listened"], v[a, "trace_flood_lines"],
                           v[a, "trace_line_us"], v[a, "trace_line_listened_us"], v[a, "trace_log_session_ms"])
        if (k == "trace_idle")
            return sprintf("%.3f %% without a listener (untraced build %.3f %%; with a listener %.3f %%, %d lines)",
                           v[a, "trace_idle_cpu_percent_traced"], v[a, "trace_idle_cpu_percent_untraced"],
                           v[a, "trace_idle_cpu_percent_listened"], v[a, "trace_idle_lines"])
        if (k == "soak_handles")
            return sprintf("%d / %d / %d (new: %s)", v[a, "soak_first_handles"], v[a, "soak_last_handles"],
                           v[a, "soak_max_handles"], u[a, "soak_new_handles"])
        if (k == "soak_memory")
            return sprintf("%d / %d / %d KB", v[a, "soak_first_ws_kb"], v[a, "soak_last_ws_kb"], v[a, "soak_max_ws_kb"])
    }
    function ok(k, a) {
        if (k == "scan") return v[a, "scan_ratio"] <= 1.05
        if (k == "handles") return v[a, "handle_growth"] == 0
        if (k == "launch") return v[a, "launch_overhead_median_ms"] <= 20
        if (k == "exit") return v[a, "exit_max_ms"] <= 1100
        if (k == "cpu") return cpu_ratio(a) <= 1.1
        if (k == "memory") return v[a, "memory_ratio"] <= 1.15
        if (k == "memory_parts") return 1
        if (k == "size") return v[a, "size_bytes"] <= 400 * 1024
        if (k == "flood_starts") return v[a, "flood_addon_starts"] == 1 && v[a, "flood_boxes"] == 0
        # What the first flood makes once (a lazily made object) is no leak; growth over the second is.
        if (k == "flood_handles") return growth(a, "handles") <= 0
        # A working set that levels off is a high-water mark, not a leak (which raises it with every
        # flood): the last floods must take it no higher than the ones before did.
        if (k == "flood_memory") return flood_peak_at(a) <= flood_settle_by(a)
        # "No measurable change": the lines of a run cost under 1 % of the flood itself, far below the
        # spread between runs; while idle the launcher writes no line at all.
        if (k == "trace_flood")
            return v[a, "trace_flood_lines"] * v[a, "trace_line_us"] / 1000 <= v[a, "trace_flood_cpu_ms_untraced"] / 100 &&
                   v[a, "trace_flood_lines"] <= 12
        if (k == "trace_idle") return v[a, "trace_idle_lines"] == 0
        if (k == "soak_handles") return v[a, "soak_last_handles"] <= v[a, "soak_first_handles"]
        if (k == "soak_memory") return v[a, "soak_last_ws_kb"] <= v[a, "soak_first_ws_kb"]
    }
    function row(label, goal, k,    cells, a, n, verdict, measured, shown, missed, broken) {
        cells = ""; measured = 0; shown = 0; missed = ""; broken = ""
        for (n = 1; n <= 2; n++) {
            a = n == 1 ? "x86" : "x64"
            if ((a in emulated) && timed(k)) { cells = cells " | emulated"; continue }
            if (!ran(a, k)) { cells = cells " | not run"; continue }
            if (!has(a, key_of(k))) { cells = cells " | not measured (failed)"; broken = broken " " a; continue }
            # The memory of the emulator itself (its translated code grows with the code a program runs)
            # counts on both sides: shown, not judged.
            if ((a in emulated) && k ~ /^memory/) { cells = cells " | under the emulator, not judged: " text(k, a); shown++; continue }
            cells = cells " | " text(k, a)
            measured++
            if (!ok(k, a)) missed = missed " " a
        }
        verdict = measured ? (k == "memory_parts" ? "(what the row above is made of)" : "met") : (shown ? "not judged" : "not run")
        if (missed != "") verdict = "**MISSED** (" substr(missed, 2) ")"
        if (broken != "") verdict = "**FAILED** (" substr(broken, 2) ")"
        print "| " label " | " goal cells " | " verdict " |"
    }
    END {
        print "| figure | goal | x86 | x64 | result |"
        print "|---|---|---|---|---|"
        row("scan cost: detection call ÷ bare Tool Help walk (median of 200, ~100 extra processes)", "≤ 1.05×", "scan")
        row("handle growth over 10,000 detection calls", "0", "handles")
        row("launch latency: Sim = 1 sent → ORVA.exe running, minus a bare CreateProcess of it → running (median of 15 side by side)", "≤ 20 ms", "launch")
        row("exit latency: simulator ended → launcher ended (max of 7)", "≤ 1.1 s", "exit")
        row("idle CPU of the waiting launcher (30 s) ÷ bare window walking the process list each second", "≤ 1.1×", "cpu")
        row("memory: peak working set after 5 s ÷ bare window hosting the same control (OLE, launcher manifest)", "≤ 1.15×", "memory")
        row("memory: launcher / bare host, by kind of region, threads and modules", "—", "memory_parts")
        row("size of ORVALauncher.exe", "≤ 400 KB", "size")
        row("flood of " floods " × 10,000 ignored events, then Sim = 1", "1 start, 0 boxes", "flood_starts")
        row("flood: handles after the last − after the first flood (before → after first → after last)", "no growth", "flood_handles")
        row("flood: working set after each flood, highest by which flood (before → after first → after last)", "no rise over the last " flood_quiet(floods) " flood(s)", "flood_memory")
        row("trace: CPU for 10,000 ignored events (median of 5)", "the lines cost < 1 % of the flood; ≤ 12 lines", "trace_flood")
        row("trace: idle CPU of the waiting launcher (30 s)", "no line while waiting", "trace_idle")
        row("long wait (" soak " s): handles first / last / max", "no growth", "soak_handles")
        row("long wait (" soak " s): working set first / last / max", "no growth", "soak_memory")
        for (a in emulated) {
            print ""
            print a " runs through a CPU emulator on this machine: its timings would measure the emulator, so the table says \"emulated\" instead."
        }
        for (a in failed) { print ""; print "Failed measurements:" failed[a] }
    }' soak="$soak_seconds" floods="$floods" "$1"
}

orva_require_32bit
build_all
figures=$(mktemp)
trap 'stop_everything; rm -f "$figures"' EXIT
orva_start_display
driver_failed=()
for arch in "${arches[@]}"; do
    measure "$arch" "$figures" || driver_failed+=("$arch")
done
size_figures >>"$figures"

mkdir -p "$(dirname "$table_file")"
make_table "$figures" | tee "$table_file"
echo "bench: table written to $table_file"
if [ ${#driver_failed[@]} -ne 0 ]; then
    echo "bench: some measurements FAILED in ${driver_failed[*]} (see above)"
    exit 1
fi
