#!/usr/bin/env bash
# The batch recipes of docs/batches.md run as written, but for the batch's
# size, on a real scheduler: a one-machine Slurm, or GNU parallel on this
# machine.
#
#   batch-test.sh slurm|parallel RENDER_DIR SOURCE_DIR
#
# RENDER_DIR holds the dendrix-render to run, SOURCE_DIR is the repository.
# The batch of 24 variants in 6 slices runs twice: first with one task
# killed part way through its slice, when the merge must name the seeds
# missing; then again, when the slices resume and the merge checks out. The
# variants are then compared, byte for byte, with one run of the whole
# batch, and the merged manifests too. Everything the test starts it stops,
# whatever happens.
set -euo pipefail

scheduler=$1
render_dir=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
variants=24 shards=6
# In the third slice (seeds 9 to 12): seed 9 is listed, 10 has its files in
# place but no line, 11 and 12 are not written.
kill_seed=10 killed_slice=manifest-9-12.jsonl missing="10 to 12 (3 of the batch's 24)"
# Guards against a hang only: a round takes well under a minute.
round_seconds=900

work=$(mktemp -d "${TMPDIR:-/tmp}/dendrix-batch-XXXXXX")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/one-machine-slurm.sh"

# Whether process pid is one the test left behind: it works in the test's
# folder, or it was started with the test's Slurm configuration (a job step
# the scheduler did not end).
left_behind() {
  local pid=$1 variable
  case $(readlink "/proc/$pid/cwd" 2>/dev/null) in "$work" | "$work"/*) return 0 ;; esac
  while IFS= read -r -d '' variable; do
    [[ $variable == SLURM_CONF="$work"/* ]] && return 0
  done 2>/dev/null <"/proc/$pid/environ"
  return 1
}
stop_strays() {
  local entry pid
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    if [ "$pid" != $$ ] && left_behind "$pid"; then
      echo "batch-test: ending process $pid ($(tr '\0' ' ' <"$entry/cmdline" 2>/dev/null)), left behind" >&2
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
}
round=  # the command run_in runs
cleanup() {
  # timeout hands the signal on to the command it runs.
  [ -z "$round" ] || { kill "$round" 2>/dev/null; wait "$round" 2>/dev/null; } || true
  stop_slurm
  stop_strays
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "batch-test ($scheduler): $*" >&2
  exit 1
}

export PATH="$render_dir:$PATH"
docs=$source_dir/docs/batches.md

# The fenced block after the comment of docs/batches.md that holds marker.
recipe() {
  local text
  text=$(awk -v marker="$1" '
    index($0, marker) { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$docs")
  [ -n "$text" ] || fail "no block marked '$1' in $docs"
  printf '%s\n' "$text"
}

# The block marked with marker, its first line, which sizes the batch, set
# to this test's batch.
sized_recipe() {
  local text
  text=$(recipe "$1")
  [[ $(head -n 1 <<<"$text") =~ ^variants=[0-9]+\ shards=[0-9]+$ ]] ||
    fail "the block marked '$1' does not start with variants=N shards=K"
  echo "variants=$variants shards=$shards"
  tail -n +2 <<<"$text"
}

# The dendrix-render command of a recipe, its continued lines joined,
# without what comes before it on its line (exec, a pipe into parallel)
# and without --shard and --resume: the whole batch in one run.
whole_batch_command() {
  sed -e ':a' -e '/\\$/N; s/\\\n//; ta' |
    grep -m 1 'dendrix-render --open' |
    sed -e 's/.*dendrix-render /dendrix-render /' -e 's/ --shard [^ ]*//' -e 's/ --resume//'
}

# Runs a command in folder, its output in name.out and name.err; its exit
# status. It runs in the background while the test waits, so that a signal
# to the test stops it at once (the trap runs; it would wait for a command
# in the foreground to end).
run_in() {
  local folder=$1 name=$2
  shift 2
  (cd "$folder" && exec timeout --kill-after=30 "$round_seconds" "$@" >"$name.out" 2>"$name.err") &
  round=$!
  local status=0
  wait "$round" || status=$?
  round=
  return "$status"
}

show() {
  local file
  for file in "$@"; do echo "--- $file" >&2; cat "$file" >&2; done
}

mkdir -p "$work/whole" "$work/batch"
cp "$source_dir/examples/oak.dendrix" "$work/whole/"
cp "$source_dir/examples/oak.dendrix" "$work/batch/"
case $scheduler in
  slurm)
    recipe "runs this block as forest.sh" >"$work/batch/forest.sh"
    sized_recipe "runs this block (slurm)" >"$work/batch/batch.sh"
    whole_batch_command <"$work/batch/forest.sh" >"$work/whole/whole.sh"
    start_slurm "$work/slurm"
    ;;
  parallel)
    sized_recipe "runs this block (parallel)" >"$work/batch/batch.sh"
    echo : >"$work/batch/hosts"
    whole_batch_command <"$work/batch/batch.sh" >"$work/whole/whole.sh"
    ;;
  *) fail "no scheduler '$scheduler' (slurm or parallel)" ;;
esac
grep -q -- '--variants' "$work/whole/whole.sh" && ! grep -q -- '--shard\|--resume' "$work/whole/whole.sh" ||
  fail "no command of the whole batch in the recipe: $(cat "$work/whole/whole.sh")"

# The whole batch in one run, into its own folder.
mkdir -p "$work/whole/forest"
run_in "$work/whole" whole env variants="$variants" sh whole.sh "$variants" ||
  { show "$work/whole/whole.err"; fail "the whole batch failed: $(cat "$work/whole/whole.sh")"; }
run_in "$work/whole" merge dendrix-render --merge-manifests forest ||
  { show "$work/whole/merge.err"; fail "the whole batch does not merge"; }

# One task killed part way through its slice: the merge names the seeds
# that are missing.
if run_in "$work/batch" round1 env DENDRIX_RENDER_KILL_AT_SEED="$kill_seed" bash batch.sh; then
  show "$work/batch/round1.out" "$work/batch/round1.err"
  fail "the batch with a task killed checked out"
fi
grep -qxF "dendrix-render: missing seeds: $missing" "$work/batch/round1.err" ||
  { show "$work/batch/round1.out" "$work/batch/round1.err"; fail "the merge did not name the seeds missing"; }
[ -f "$work/batch/forest/oak-00$kill_seed.glb" ] || fail "the killed task had not written seed $kill_seed"
[ "$(wc -l <"$work/batch/forest/$killed_slice")" -eq 1 ] || fail "$killed_slice does not list one seed"
listed=$(stat -c %i "$work/batch/forest/oak-0009.glb")
[ ! -e "$work/batch/forest/manifest.jsonl" ] || fail "a merged manifest of a batch with seeds missing"

# The same lines again: the slices resume, and the batch checks out.
run_in "$work/batch" round2 bash batch.sh ||
  { show "$work/batch/round2.out" "$work/batch/round2.err"; fail "the resumed batch did not check out"; }
grep -qF "forest/manifest.jsonl: $variants variants, seeds 1 to $variants," "$work/batch/round2.out" ||
  { show "$work/batch/round2.out"; fail "the merge said nothing of the whole batch"; }
[ "$(stat -c %i "$work/batch/forest/oak-0009.glb")" = "$listed" ] || fail "a variant listed was written again"

# The same variants as the whole batch, byte for byte, and the same manifest.
diff -r --exclude='manifest-*' "$work/whole/forest" "$work/batch/forest" >&2 ||
  fail "the batch's files differ from the whole batch's"
[ "$(ls "$work/batch/forest" | grep -c '\.glb$')" -eq "$variants" ] || fail "not $variants meshes"
echo "batch-test ($scheduler): $variants variants in $shards slices, one killed and resumed, as one run writes them"
