#!/usr/bin/env bash
# Runs one load test as N shards on a Kubernetes cluster and prints the merged report.
#
#   deploy/kubernetes/run.sh [OPTIONS] -- URL [LOAD OPTIONS...]
#
# Fills load-job.yaml (an Indexed Job of N pods, each `velmora-studio load URL LOAD OPTIONS --shard env/N
# --start-at T --json`), applies it with kubectl, waits until the Job ends, collects every pod's report by
# its completion index (kubectl logs) and merges them with the local `velmora-studio merge`.
#
# Options:
#   --shards N          number of shards, one pod each (default 4)
#   --image IMAGE       container image holding velmora-studio (default velmora-studio:latest)
#   --namespace NS      namespace for the Job (default: kubectl's current one)
#   --name NAME         Job name (default velmora-load-<UTC time>)
#   --lead SECONDS      start time this far after submission, to cover scheduling and image pulls (default 60)
#   --cpu CPU           CPU request per shard (default 1)
#   --memory SIZE       memory request and limit per shard (default 256Mi)
#   --deadline SECONDS  longest the Job may run (default 3600)
#   --ttl SECONDS       how long Kubernetes keeps the finished Job (default 3600)
#   --out DIR           where the shard reports are kept (default a new temporary directory)
#   --before-1.33       for clusters older than Kubernetes 1.33: backoffLimit 0 in place of
#                       backoffLimitPerIndex 0 (the first failed shard then ends the others)
#   --allow-missing     merge the shards that finished even when some failed
#   --json              print the merged report as JSON
#   --dry-run           print the filled manifest as kubectl reads it, and touch no cluster
#
# Environment: VELMORA_STUDIO names the local binary used for `merge` (default velmora-studio on PATH),
# KUBECTL the kubectl to use (default kubectl on PATH).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
shards=4
image=velmora-studio:latest
namespace=
name="velmora-load-$(date -u +%Y%m%d-%H%M%S)"
lead=60
cpu=1
memory=256Mi
deadline=3600
ttl=3600
out=
allow_missing=
json=
dry_run=
backoff="backoffLimitPerIndex: 0"

fail() {
  echo "run.sh: $*" >&2
  exit 2
}

while (($#)); do
  case "$1" in
    --shards) shards="${2:?}"; shift 2 ;;
    --image) image="${2:?}"; shift 2 ;;
    --namespace) namespace="${2:?}"; shift 2 ;;
    --name) name="${2:?}"; shift 2 ;;
    --lead) lead="${2:?}"; shift 2 ;;
    --cpu) cpu="${2:?}"; shift 2 ;;
    --memory) memory="${2:?}"; shift 2 ;;
    --deadline) deadline="${2:?}"; shift 2 ;;
    --ttl) ttl="${2:?}"; shift 2 ;;
    --out) out="${2:?}"; shift 2 ;;
    --before-1.33) backoff="backoffLimit: 0"; shift ;;
    --allow-missing) allow_missing=--allow-missing; shift ;;
    --json) json=--json; shift ;;
    --dry-run) dry_run=1; shift ;;
    --) shift; break ;;
    *) fail "unknown option '$1' (the load test's own options follow --)" ;;
  esac
done
(($# >= 1)) || fail "usage: run.sh [OPTIONS] -- URL [LOAD OPTIONS...]"
for number in "$shards" "$lead" "$deadline" "$ttl"; do
  [[ $number =~ ^[0-9]+$ ]] || fail "'$number' is not a whole number"
done
((shards >= 1)) || fail "--shards must be at least 1"
[[ $name =~ ^[a-z0-9]([-a-z0-9]*[a-z0-9])?$ ]] || fail "'$name' is not a valid Job name"
# The Job's name is also its pods' label value, which Kubernetes limits to 63 characters.
((${#name} <= 63)) || fail "'$name' is longer than the 63 characters of a Job name"
# Kubernetes quantities: refused here rather than by the API server after part of the run was set up.
[[ $cpu =~ ^([0-9]+m|[0-9]+(\.[0-9]+)?)$ ]] || fail "--cpu '$cpu' is not a CPU quantity such as 2, 0.5 or 500m"
[[ $memory =~ ^[0-9]+(\.[0-9]+)?(Ki|Mi|Gi|Ti|Pi|Ei|k|M|G|T|P|E)?$ ]] ||
  fail "--memory '$memory' is not a memory quantity such as 256Mi or 1Gi"

# The arguments as a JSON array, which YAML reads as a flow sequence of strings.
json_string() {
  local s=$1
  s=${s//\\/\\\\}
  s=${s//\"/\\\"}
  s=${s//$'\t'/\\t}
  s=${s//$'\n'/\\n}
  printf '"%s"' "$s"
}
start_at="$(date -u -d "@$(($(date -u +%s) + lead))" +%Y-%m-%dT%H:%M:%SZ)"
args="[\"load\""
# The Job's name names the run in every shard's report, so that merge takes no report of another run.
for arg in "$@" --run-id "$name" --shard "env/$shards" --start-at "$start_at" --json; do
  args+=", $(json_string "$arg")"
done
args+="]"

# Fills only the template's own fields, so that a "$" in the load options stays as it is.
manifest="$(<"$here/load-job.yaml")"
fill() { manifest=${manifest//"\${$1}"/"$2"}; }
fill JOB_NAME "$name"
fill SHARDS "$shards"
fill IMAGE "$image"
fill ARGS "$args"
fill CPU "$cpu"
fill MEMORY "$memory"
fill DEADLINE_SECONDS "$deadline"
fill TTL_SECONDS "$ttl"
fill BACKOFF "$backoff"

kubectl="${KUBECTL:-kubectl}"
kubectl_ns=("$kubectl")
[[ -z $namespace ]] || kubectl_ns+=(--namespace "$namespace")

if [[ -n $dry_run ]]; then
  # `kubectl apply --dry-run=client` still asks a server for its API groups; a local empty patch has
  # kubectl read and print the object without any cluster.
  if command -v "$kubectl" >/dev/null; then
    "$kubectl" patch --local --dry-run=client --type merge -p '{}' -o yaml -f - <<<"$manifest"
  else
    printf '%s\n' "$manifest"
  fi
  exit 0
fi

command -v "$kubectl" >/dev/null || fail "kubectl is needed to run on a cluster"
merger="${VELMORA_STUDIO:-velmora-studio}"
command -v "$merger" >/dev/null || fail "'$merger' is needed locally to merge the reports (set VELMORA_STUDIO)"
[[ -n $out ]] || out="$(mktemp -d -t velmora-shards.XXXXXX)"
mkdir -p "$out"

"${kubectl_ns[@]}" apply -f - <<<"$manifest" >&2
echo "run.sh: Job $name: $shards shards start at $start_at; reports go to $out" >&2

# Wait until the Job is Complete or Failed; the Job's own deadline bounds this loop. A Job deleted meanwhile
# (by hand, or by its TTL) ends the wait: whatever pods are left are collected.
give_up=$(($(date +%s) + lead + deadline + 120))
while :; do
  if ! conditions="$("${kubectl_ns[@]}" get job "$name" \
    -o jsonpath='{range .status.conditions[?(@.status=="True")]}{.type}{" "}{end}' 2>&1)"; then
    echo "run.sh: Job $name cannot be read any more (${conditions//$'\n'/ }); merging what can still be collected" >&2
    break
  fi
  [[ " $conditions " == *" Complete "* || " $conditions " == *" Failed "* ]] && break
  (($(date +%s) < give_up)) || fail "Job $name has not ended in time"
  sleep "${RUN_SH_POLL_SECONDS:-5}"
done

# Each shard's report by completion index, from any pod of that index that printed one: a shard that
# exited non-zero (-f with failed requests) still wrote its report. A shard without one is missing.
reports=()
warnings=()
for ((i = 0; i < shards; i++)); do
  pods="$("${kubectl_ns[@]}" get pods \
    -l "batch.kubernetes.io/job-name=$name,batch.kubernetes.io/job-completion-index=$i" \
    -o jsonpath='{range .items[*]}{.metadata.name}{" "}{end}' 2>/dev/null || true)"
  found=
  for pod in $pods; do
    # The log holds the report on standard output and the lines of standard error; keep the report.
    if ! log="$("${kubectl_ns[@]}" logs "$pod" 2>&1)"; then
      echo "run.sh: shard $i/$shards: the log of pod $pod cannot be read (${log//$'\n'/ })" >&2
      continue
    fi
    report="$(grep '^{' <<<"$log" || true)"
    while IFS= read -r line; do
      [[ -z $line ]] || warnings+=("shard $i/$shards: $line")
    done < <(grep -E '^(warning|WARNING|ERROR)' <<<"$log" || true)
    [[ -n $report ]] || continue
    printf '%s\n' "$report" >"$out/shard-$i.json"
    # Written whole: the file's digest is the report's as read from the log.
    if [[ "$(sha256sum <"$out/shard-$i.json")" != "$(printf '%s\n' "$report" | sha256sum)" ]]; then
      echo "run.sh: shard $i/$shards: $out/shard-$i.json was not written whole" >&2
      continue
    fi
    found=1
    break
  done
  if [[ -z $found ]]; then
    echo "run.sh: shard $i/$shards left no report" >&2
    continue
  fi
  reports+=("$out/shard-$i.json")
done
if ((${#warnings[@]})); then
  echo "run.sh: what the shards warned of:" >&2
  printf 'run.sh:   %s\n' "${warnings[@]}" >&2
fi
((${#reports[@]})) || fail "no shard left a report"
exec "$merger" merge $json $allow_missing "${reports[@]}"
