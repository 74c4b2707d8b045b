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
for arg in "$@" --shard "env/$shards" --start-at "$start_at" --json; do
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

# Wait until the Job is Complete or Failed; the Job's own deadline bounds this loop.
give_up=$(($(date +%s) + lead + deadline + 120))
while :; do
  conditions="$("${kubectl_ns[@]}" get job "$name" \
    -o jsonpath='{range .status.conditions[?(@.status=="True")]}{.type}{" "}{end}')"
  [[ " $conditions " == *" Complete "* || " $conditions " == *" Failed "* ]] && break
  (($(date +%s) < give_up)) || fail "Job $name has not ended in time"
  sleep 5
done

# Each succeeded pod's report, by completion index; a shard without one is missing.
reports=()
for ((i = 0; i < shards; i++)); do
  pod="$("${kubectl_ns[@]}" get pods --field-selector=status.phase=Succeeded \
    -l "batch.kubernetes.io/job-name=$name,batch.kubernetes.io/job-completion-index=$i" \
    -o jsonpath='{.items[0].metadata.name}' 2>/dev/null || true)"
  if [[ -z $pod ]]; then
    echo "run.sh: shard $i/$shards did not finish" >&2
    continue
  fi
  # The log holds the report on standard output and the header lines of standard error; keep the report.
  "${kubectl_ns[@]}" logs "$pod" | grep '^{' >"$out/shard-$i.json" || true
  reports+=("$out/shard-$i.json")
done
((${#reports[@]})) || fail "no shard finished"
exec "$merger" merge $json $allow_missing "${reports[@]}"
