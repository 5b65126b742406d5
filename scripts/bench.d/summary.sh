# Sourced by the bench scripts (not executable, so scripts/bench does not run it): CPU time of a
# process, iperf3 runs reduced to figures, and rows of the one summary table scripts/bench prints.

# User+system CPU time of every thread of a process so far, in seconds.
cpu_seconds() {  # pid
  awk -v hz="$(getconf CLK_TCK)" '{sub(/^.*\) /, ""); printf "%.3f\n", ($12 + $13) / hz}' \
    "/proc/$1/stat"
}

# iperf3 JSON on stdin -> "GBITS BYTES ENDS_CPU_SECONDS": Gbit/s and bytes received by the server,
# and the CPU time of the two iperf3 ends (what the kernel path costs when nothing sits between).
iperf_figures() {
  python3 -c 'import json,sys
d = json.load(sys.stdin)
if "error" in d: sys.exit("iperf3: " + d["error"])
r = d["end"]["sum_received"]
c = d["end"].get("cpu_utilization_percent", {})
ends = (c.get("host_total", 0) + c.get("remote_total", 0)) / 100 * r["seconds"]
print("%.2f %d %.3f" % (r["bits_per_second"] / 1e9, r["bytes"], ends))'
}

# CPU seconds per gigabyte (1e9 bytes) moved.
per_gigabyte() {  # cpu_seconds bytes
  python3 -c "import sys; b = float(sys.argv[2]); print('%.2f' % (float(sys.argv[1]) * 1e9 / b if b else 0))" "$1" "$2"
}

# The median of the numbers on stdin, one a line.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One row of the summary table, appended to $BENCH_SUMMARY when scripts/bench asked for it:
# measure, our figure, the reference's, the unit, our CPU s/GB, the reference's CPU s/GB (or -),
# the target (free text). The ratio is computed when printed.
summary_row() {
  [ -n "${BENCH_SUMMARY:-}" ] || return 0
  local IFS=$'\t'
  echo "$*" >>"$BENCH_SUMMARY"
}
