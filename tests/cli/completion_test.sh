#!/usr/bin/env bash
# Checks trawler-cli's shell completions against the program itself:
#   completion_test.sh TRAWLER_CLI COMPLETIONS_DIR
# bash: the completion function is run on command lines as bash would split them and its
# answers (COMPREPLY) compared. zsh: the function's _arguments specs are taken with a
# stand-in for _arguments and compared. Both: every option that --help names is offered.
set -u
cli=$1
dir=$2
failures=0
bad() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

help_options=$("$cli" --help | grep -oE -- '(^|[ [|,(])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u)
[ -n "$help_options" ] || bad "--help names no options"

# ---- bash
# Prints the completions of a command line whose words are the arguments; the last one is
# the word being completed. bash splits a word at "=", so "--site=" is given as "--site" "=".
bash_complete() {
  bash -c '
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _trawler_cli
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"
  ' bash "$dir/trawler-cli.bash" "$cli" "$@" | sort | tr '\n' ' '
}

check_bash() {
  local want=$1
  shift
  local got
  got=$(bash_complete "$@")
  [ "$got" = "$want" ] || bad "bash: $* gives '$got', not '$want'"
}

check_bash "--site " --si
check_bash "--magnet --match --merge " --m
check_bash "1 2 3 all " --site ""
check_bash "1 2 3 all " -s ""
check_bash "1 2 3 all " --site = ""
check_bash "2 " --json --site 2
check_bash "date " --sort d
check_bash "1= 2= 3= " --host ""
check_bash "" --page ""
check_bash "detail sites " ""
check_bash "--check --json --page --show " sites --
check_bash "1 2 3 " sites --show ""
check_bash "detail " --site 2 d
check_bash "" ubuntu ""
check_bash "--color " --col
check_bash "always auto " --color a
check_bash "" --limit ""
# After `detail`, only what detail takes.
check_bash "--host --raw --site --timeout " detail --
check_bash "--host --raw --site --timeout " --site 2 detail --
check_bash "--header --help --host " --h
# A malformed TRAWLER_HOSTS (a usage error of the program) does not take the site numbers.
got=$(TRAWLER_HOSTS=garbage bash_complete --site "")
[ "$got" = "1 2 3 all " ] || bad "bash with TRAWLER_HOSTS=garbage: --site gives '$got'"
all=$(bash_complete --)
for option in $help_options; do
  [[ " $all " == *" $option "* ]] || bad "bash does not offer $option"
done

# ---- zsh
if ! command -v zsh >/dev/null; then
  bad "zsh is not installed"
else
  zsh -n "$dir/_trawler-cli" || bad "zsh finds a syntax error"
  specs=$(zsh -f -c 'words=("$1"); _arguments() { printf "%s\n" "$@"; }; source "$2"' \
    zsh "$cli" "$dir/_trawler-cli")
  detail_specs=$(zsh -f -c 'words=("$1" detail --site 2 ""); CURRENT=5
    _arguments() { printf "%s\n" "$@"; }; source "$2"' zsh "$cli" "$dir/_trawler-cli")
  grep -qxF -- '--raw[print the address as the page wrote it]' <<<"$detail_specs" ||
    bad "zsh offers no --raw after detail"
  grep -qE -- '--(json|sort|magnet)' <<<"$detail_specs" && bad "zsh offers search options after detail"
  garbage_specs=$(TRAWLER_HOSTS=garbage zsh -f -c 'words=("$1"); _arguments() { printf "%s\n" "$@"; }; source "$2"' \
    zsh "$cli" "$dir/_trawler-cli")
  grep -qxF -- '(-s --site)--site=[search site N, or all at the same time]:site:(1 2 3 all)' \
    <<<"$garbage_specs" || bad "zsh with TRAWLER_HOSTS=garbage has no site numbers"
  for spec in \
    '(-s --site)--site=[search site N, or all at the same time]:site:(1 2 3 all)' \
    '--color=[colour the hits]:when:(auto always never)' \
    '(-s --site)-s+[search site N, or all at the same time]:site:(1 2 3 all)' \
    '*--host=[search site N at host NAME]:N=NAME:(1= 2= 3=)' \
    '--sort=[sort the hits of each page]:key:(size date name)' \
    '1:keyword, detail or sites:(detail sites)'; do
    grep -qxF -- "$spec" <<<"$specs" || bad "zsh has no spec '$spec'"
  done
  for option in $help_options; do
    grep -qE -- "(^|[)}*])$option(=|\+|=-)?\[" <<<"$specs" || bad "zsh does not offer $option"
  done
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures completion checks failed" >&2
  exit 1
fi
echo "completions: all checks passed"
