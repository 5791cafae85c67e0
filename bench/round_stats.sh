# The statistics of a bench run in rounds, sourced by create.sh and bzip2.sh. TIMES names the
# CSV of "name,seconds" rows that the rounds gathered; verdict turns 1 when a ratio misses its
# target, so that the bench's status tells.
verdict=0

# median NAME: the median wall time of NAME over the rounds.
median() {
  awk -F, -v n="$1" '$1 == n { print $2 }' "$TIMES" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ratio NAME BASELINE [LIMIT]: without a limit the ratio is only shown.
ratio() {
  local r
  r=$(awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.3f", a / b }')
  if [ $# -lt 3 ]; then
    printf '  %-16s / %-16s %6s\n' "$1" "$2" "$r"
    return
  fi
  local ok=PASS
  awk -v r="$r" -v l="$3" 'BEGIN { exit !(r <= l) }' || { ok=FAIL; verdict=1; }
  printf '  %-16s / %-16s %6s  (target <= %s)  %s\n' "$1" "$2" "$r" "$3" "$ok"
}

# show_times NAME...: each one's median with its fastest and slowest round.
show_times() {
  echo "median wall times over $runs rounds (s), with the fastest and slowest round:"
  local n
  for n in "$@"; do
    printf '  %-16s %8.3f' "$n" "$(median "$n")"
    awk -F, -v n="$n" '$1 == n { t = $2 + 0; if (c++ == 0 || t < min) min = t; if (t > max) max = t }
      END { printf "  (%.3f .. %.3f)\n", min, max }' "$TIMES"
  done
}
