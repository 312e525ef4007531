# Sourced by the test scripts: timed_step LABEL COMMAND... runs the command
# and, when KL_STEP_TIMES names a file, appends the step's wall time to it
# ("LABEL: N s on C cores"), also when the command fails.
timed_step() {
  local label="$1"
  shift
  local start status=0
  start=$(date +%s)
  "$@" || status=$?
  if [ -n "${KL_STEP_TIMES:-}" ]; then
    echo "$label: $(( $(date +%s) - start )) s on $(nproc) cores$([ "$status" -eq 0 ] || echo ", failed")" >>"$KL_STEP_TIMES"
  fi
  return "$status"
}
