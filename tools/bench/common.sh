# Shared by the benchmark scripts beside it (sourced): their option parsing,
# the root check, finding a driver in the build, and a Python that can import
# bench_stats.py (min, median, max of the figures).

BENCH_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# bench_options NAME HELP_LAST_LINE --option=VARIABLE... -- "$@"
# Sets VARIABLE from "--option VALUE"; -h/--help prints the calling script's
# comment lines 2..HELP_LAST_LINE; "--" ends the options (the rest: BENCH_REST).
bench_options() {
  local name="$1" help="$2"
  shift 2
  local -A vars=()
  while [ "$1" != "--" ]; do
    vars["${1%%=*}"]="${1#*=}"
    shift
  done
  shift
  BENCH_REST=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --) shift; BENCH_REST=("$@"); break ;;
      -h|--help) sed -n "2,${help}p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
      *)
        if [ -n "${vars[$1]:-}" ]; then
          printf -v "${vars[$1]}" '%s' "$2"
          shift 2
        else
          echo "$name: unknown option $1" >&2
          exit 2
        fi ;;
    esac
  done
}

# bench_need_root NAME [EXIT_CODE]: the LAN benchmarks create network namespaces.
bench_need_root() {
  [ "$(id -u)" -eq 0 ] || { echo "$1: needs root (network namespaces)" >&2; exit "${2:-2}"; }
}

# bench_driver NAME BUILD TARGET [NOTE]: the path of TARGET's executable under BUILD.
bench_driver() {
  local driver
  driver="$(find "$(cd "$2" && pwd)" -name "$3" -type f -perm -u+x | head -1)"
  [ -n "$driver" ] || { echo "$1: build the target $3 in $2 first${4:+ ($4)}" >&2; exit 2; }
  echo "$driver"
}

# bench_python ARGS...: the interpreter, with bench_stats importable.
bench_python() {
  PYTHONPATH="$BENCH_HERE${PYTHONPATH:+:$PYTHONPATH}" /usr/bin/python3 "$@"
}
