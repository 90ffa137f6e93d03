# Hooks of a bash on a server, read as the start file of an interactive bash from a process
# substitution: nothing lies on the server's disk. The user's login files are read as a login
# bash would, then the hooks report to the terminal with this session's mark. The text is
# joined into one line before it travels: every line is a whole command or ends where the
# next one continues it, and comments stand on lines of their own.
__zvik_profile=
for __zvik_f in "$HOME/.bash_profile" "$HOME/.bash_login" "$HOME/.profile"; do
  if [ -r "$__zvik_f" ]; then __zvik_profile=$__zvik_f; break; fi
done
if [ -n "$__zvik_profile" ]; then . "$__zvik_profile"; fi
if [ -r "$HOME/.bashrc" ]; then
  if [ -z "$__zvik_profile" ] || ! command grep -qs bashrc "$__zvik_profile"; then . "$HOME/.bashrc"; fi
fi
unset __zvik_profile __zvik_f
__zvik_mark='@@ZORVIK_MARK@@'
__zvik_start='@@ZORVIK_START@@'
__zvik_sftp='@@ZORVIK_SFTP@@'
__zvik_ran=0
__zvik_armed=0
__zvik_st=0
__zvik_send() {
  builtin printf '\e]7777;%s;%s\a' "$__zvik_mark" "$1"
}
__zvik_hex() {
  local LC_ALL=C s="$1" c i
  REPLY=
  for (( i = 0; i < ${#s}; i++ )); do
    builtin printf -v c '%02x' "'${s:i:1}"
    REPLY+=$c
  done
}
# Folder changes from the terminal: the path as hex digits.
__zorvik_cd() {
  local h="${1-}" p= i
  [[ -n $h && $h =~ ^([0-9a-f][0-9a-f])+$ ]] || return 1
  for (( i = 0; i < ${#h}; i += 2 )); do
    p+="\\x${h:i:2}"
  done
  builtin printf -v p '%b' "$p"
  builtin cd -- "$p"
}
__zvik_report_cwd() {
  local REPLY
  __zvik_hex "$PWD"
  __zvik_send "cwdx;$REPLY"
}
__zvik_widget() {
  local h=
  IFS= builtin read -r -s -d '~' h
  __zorvik_cd "$h" 2>/dev/null && __zvik_report_cwd
}
__zvik_prompt() {
  __zvik_st=$?
  __zvik_armed=0
  if (( __zvik_ran )); then
    __zvik_send "done;$__zvik_st"
    __zvik_ran=0
  fi
  __zvik_report_cwd
  __zvik_send prompt
  return $__zvik_st
}
__zvik_arm() {
  __zvik_armed=1
  return $__zvik_st
}
__zvik_debug() {
  case $1 in
    __zvik_*) return 1 ;;
  esac
  if (( __zvik_armed )) && [[ -z ${COMP_LINE-} ]]; then
    __zvik_armed=0
    __zvik_send preexec
    __zvik_ran=1
  fi
  return 0
}
if [[ ${PROMPT_COMMAND@a} == *a* ]]; then
  PROMPT_COMMAND=(__zvik_prompt "${PROMPT_COMMAND[@]}" __zvik_arm)
elif [[ -n ${PROMPT_COMMAND-} ]]; then
  PROMPT_COMMAND="__zvik_prompt"$'\n'"$PROMPT_COMMAND"$'\n'"__zvik_arm"
else
  PROMPT_COMMAND="__zvik_prompt"$'\n'"__zvik_arm"
fi
__zvik_p=$(trap -p DEBUG)
if [[ -n $__zvik_p ]]; then
  __zvik_p=${__zvik_p#"trap -- '"}
  __zvik_p=${__zvik_p%"' DEBUG"}
  __zvik_p=${__zvik_p//"'\\''"/"'"}
fi
trap 'if __zvik_debug "$BASH_COMMAND"; then '"${__zvik_p:-:}"$'\n''fi' DEBUG
unset __zvik_p
__zvik_w=0
if (( BASH_VERSINFO[0] >= 4 )) && [[ -o emacs || -o vi ]]; then
  bind -m emacs -x '"\e[7778~": __zvik_widget' 2>/dev/null && bind -m vi-insert -x '"\e[7778~": __zvik_widget' 2>/dev/null && __zvik_w=1
fi
__zvik_hex "$(builtin cd -- "$HOME" 2>/dev/null && builtin pwd -P)"
__zvik_send "hello;1;bash;$REPLY"
__zvik_send "cdw;$__zvik_w"
unset __zvik_w
if [[ -n $__zvik_start ]]; then
  __zorvik_cd "$__zvik_start" 2>/dev/null || { [[ -n $__zvik_sftp ]] && __zorvik_cd "$__zvik_sftp" 2>/dev/null; }
fi
