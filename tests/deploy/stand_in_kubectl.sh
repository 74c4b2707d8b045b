#!/usr/bin/env bash
# kubectl as deploy/kubernetes/run.sh calls it, played from the files under $STAND_IN_STATE, so that run.sh
# meets what clusters do without one: "job" holds the Job's condition (Complete, Failed) or "deleted";
# pods/I/NAME.log is the log of pod NAME of completion index I, pods/I/NAME.unreadable a pod whose log
# cannot be read. What was applied is kept in applied.yaml.
set -euo pipefail
state="${STAND_IN_STATE:?}"
args=()
while (($#)); do
  case "$1" in
    --namespace) shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
set -- "${args[@]}"

case "$1" in
  apply)
    cat >"$state/applied.yaml"
    echo "job.batch/stand-in created"
    ;;
  get)
    if [[ $2 == job ]]; then
      condition="$(<"$state/job")"
      if [[ $condition == deleted ]]; then
        echo "Error from server (NotFound): jobs.batch \"$3\" not found" >&2
        exit 1
      fi
      printf '%s ' "$condition"
    else
      selector=
      while (($#)); do
        [[ $1 == -l ]] && selector=$2
        shift
      done
      index="${selector##*job-completion-index=}"
      for pod in "$state/pods/$index"/*; do
        [[ -e $pod ]] || continue
        name="$(basename "$pod")"
        printf '%s ' "${name%.*}"
      done
    fi
    ;;
  logs)
    for log in "$state"/pods/*/"$2".log; do
      if [[ -e $log ]]; then
        cat "$log"
        exit 0
      fi
    done
    echo "Error from server (BadRequest): container \"shard\" in pod \"$2\" is not available" >&2
    exit 1
    ;;
  *)
    echo "stand-in kubectl: '$1' is not played" >&2
    exit 1
    ;;
esac
