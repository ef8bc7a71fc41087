# bash completion for trawler-cli: options, their values (the site numbers come from
# `trawler-cli --version`, so they follow the program's own site table), `detail`, after
# which only the options that `detail` takes are offered, and `sites`.
# Installed as share/bash-completion/completions/trawler-cli.

# The site numbers of the trawler-cli named by the command line, one per line. TRAWLER_HOSTS
# is left out: a malformed value would make --version a usage error, and the numbers do
# not depend on it.
_trawler_cli_sites() {
  TRAWLER_HOSTS= "$1" --version 2>/dev/null | sed -n 's/^site \([0-9][0-9]*\):.*/\1/p'
}

_trawler_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # bash splits "--site=2" at "=": the option is then the word before the "=".
  if [[ $prev == "=" && COMP_CWORD -gt 1 ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == "=" ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    cur=
  fi
  local program=${COMP_WORDS[0]}
  COMPREPLY=()
  # `trawler-cli sites ...`: its own options, a site number after --show, files otherwise.
  if ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} == sites ]]; then
    case $prev in
      --show) mapfile -t COMPREPLY < <(compgen -W "$(_trawler_cli_sites "$program")" -- "$cur") ;;
      --check | --page) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
      *) mapfile -t COMPREPLY < <(compgen -W "--json --show --check --page" -- "$cur") ;;
    esac
    return
  fi
  case $prev in
    -s | --site)
      mapfile -t COMPREPLY < <(compgen -W "$(_trawler_cli_sites "$program") all" -- "$cur")
      return
      ;;
    --sort)
      mapfile -t COMPREPLY < <(compgen -W "size date name" -- "$cur")
      return
      ;;
    --color)
      mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
      return
      ;;
    --host)
      local site hosts=
      for site in $(_trawler_cli_sites "$program"); do hosts+=" $site="; done
      mapfile -t COMPREPLY < <(compgen -W "$hosts" -- "$cur")
      compopt -o nospace 2>/dev/null
      return
      ;;
    -p | --page | --pages | -t | --timeout | --limit | --match)
      return # a number, or a pattern
      ;;
    --qbittorrent-plugins)
      compopt -o dirnames 2>/dev/null
      return
      ;;
  esac
  # The first word that is not an option or an option's value: `detail`, or the keyword.
  local i word takesValue=0 first=
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((takesValue)); then
      takesValue=0
    elif [[ $word == "=" ]]; then
      takesValue=1
    elif [[ $word =~ ^(-s|--site|-p|--page|--pages|--sort|--host|-t|--timeout|--limit|--match|--color)$ ]]; then
      takesValue=1
    elif [[ $word != -* ]]; then
      first=$word
      break
    fi
  done
  if [[ $cur == -* ]]; then
    local options="--site --page --pages --json --csv --header --raw --magnet --resolve --sort
      --merge --unique --limit --match --open --copy --color --host --timeout --help --version
      --qbittorrent-plugins -s -p -j -m -t -h -V"
    [[ $first == detail ]] && options="--site --host --timeout --raw -s -t"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  [[ -z $first ]] && mapfile -t COMPREPLY < <(compgen -W "detail sites" -- "$cur")
}

complete -F _trawler_cli trawler-cli
