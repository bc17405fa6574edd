# bash completion for passgate-variant: its commands, and each command's
# options; files for everything else.
_passgate_variant() {
  local cur=${COMP_WORDS[COMP_CWORD]} command="" word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in -*) ;; *) command=$word; break ;; esac
  done
  local options
  case $command in
    "") options="new roster check grade offsets mail overview --help --version --quiet" ;;
    new) options="--name --id --leading --trailing --out --key --force --generate-password" ;;
    roster) options="--out --key --id-column --drop --renew" ;;
    check) options="" ;;
    grade) options="--sets --programs --words --key --worksheet --due --every-attempt" ;;
    offsets) options="--sets --programs --csv --set" ;;
    mail) options="--key --handouts --out --worksheet --emails --part-size --only" ;;
    overview) options="--sets --programs --words --key --worksheet --due --every-attempt
      --points-word --points-offset --marks-from --marks --grade-column --points-as-marks" ;;
  esac
  if [ -z "$command" ] || [[ $cur == -* ]]; then
    [ -n "$command" ] && options="$options --help --quiet"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -o filenames -F _passgate_variant passgate-variant
