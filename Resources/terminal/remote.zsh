# Hooks of a zsh on a server, read as the .zshenv of the private folder that the start command
# made for this session. The folder goes at once and the user's own start files are read from
# their usual place; the hooks report to the terminal with this session's mark. The text is
# joined into one line before it travels: every line is a whole command or ends where the
# next one continues it, and comments stand on lines of their own.
__zvik_dir=${ZDOTDIR-}
unset ZDOTDIR
if [[ -n $__zvik_dir && $__zvik_dir == */zorvik.* ]]; then
  if zmodload -F zsh/files b:zf_rm b:zf_rmdir 2>/dev/null; then
    zf_rm -f -- "$__zvik_dir/.zshenv" 2>/dev/null
    zf_rmdir -- "$__zvik_dir" 2>/dev/null
  else
    command rm -f -- "$__zvik_dir/.zshenv" 2>/dev/null
    command rmdir -- "$__zvik_dir" 2>/dev/null
  fi
fi
unset __zvik_dir
typeset -g __zvik_mark='@@ZORVIK_MARK@@' __zvik_start='@@ZORVIK_START@@' __zvik_sftp='@@ZORVIK_SFTP@@'
typeset -g __zvik_ran=0 __zvik_first=1 __zvik_line=$'\0'
__zvik_send() {
  builtin printf '\e]7777;%s;%s\a' "$__zvik_mark" "$1"
}
__zvik_hex() {
  emulate -L zsh -o no_multibyte
  local c d=0123456789abcdef
  local -i v
  REPLY=
  for c in ${(s::)1}; do
    (( v = #c ))
    REPLY+=${d[v/16+1]}${d[v%16+1]}
  done
}
# Folder changes from the terminal: the path as hex digits.
__zorvik_cd() {
  emulate -L zsh -o extended_glob
  [[ ${1-} == ([0-9a-f][0-9a-f])## ]] || return 1
  local p=${1//(#m)??/\\x$MATCH}
  builtin printf -v p '%b' "$p"
  builtin cd -- "$p"
}
__zvik_report_cwd() {
  local REPLY
  __zvik_hex "$PWD"
  __zvik_send "cwdx;$REPLY"
}
__zvik_widget() {
  emulate -L zsh
  local h= k
  while builtin read -k 1 k; do
    [[ $k == '~' ]] && break
    h+=$k
    (( ${#h} > 16384 )) && break
  done
  __zorvik_cd "$h" 2>/dev/null && __zvik_report_cwd
  zle reset-prompt
}
# The first prompt: the user's start files have run, so the key binding and the line hook stay.
__zvik_begin() {
  emulate -L zsh
  local REPLY w=0
  __zvik_hex "${HOME:A}"
  __zvik_send "hello;1;zsh;$REPLY"
  if [[ -o zle ]]; then
    if (( ${+widgets[zle-line-pre-redraw]} )); then
      add-zle-hook-widget zle-line-pre-redraw __zvik_redraw
    else
      zle -N zle-line-pre-redraw __zvik_redraw
    fi
    # The first drawing of a line runs no pre-redraw hook: the fresh line is reported here.
    if (( ${+widgets[zle-line-init]} )); then
      add-zle-hook-widget zle-line-init __zvik_redraw
    else
      zle -N zle-line-init __zvik_redraw
    fi
  fi
  if [[ -o zle ]] && zle -N __zvik_widget 2>/dev/null; then
    bindkey -M emacs '\e[7778~' __zvik_widget 2>/dev/null && bindkey -M viins '\e[7778~' __zvik_widget 2>/dev/null && bindkey -M vicmd '\e[7778~' __zvik_widget 2>/dev/null && w=1
  fi
  __zvik_send "cdw;$w"
  if [[ -n $__zvik_start ]]; then
    __zorvik_cd $__zvik_start 2>/dev/null || { [[ -n $__zvik_sftp ]] && __zorvik_cd $__zvik_sftp 2>/dev/null }
  fi
}
__zvik_precmd() {
  local -i st=$?
  emulate -L zsh
  if (( __zvik_first )); then
    __zvik_first=0
    __zvik_begin
  fi
  if (( __zvik_ran )); then
    __zvik_send "done;$st"
    __zvik_ran=0
  fi
  __zvik_report_cwd
  __zvik_line=$'\0'
  __zvik_send prompt
}
__zvik_preexec() {
  __zvik_send preexec
  __zvik_ran=1
}
__zvik_redraw() {
  emulate -L zsh
  [[ $BUFFER == "$__zvik_line" ]] && return 0
  __zvik_line=$BUFFER
  local REPLY
  __zvik_hex "$BUFFER"
  __zvik_send "linex;$REPLY"
}
autoload -Uz add-zsh-hook add-zle-hook-widget
add-zsh-hook precmd __zvik_precmd
add-zsh-hook preexec __zvik_preexec
[[ -r ${ZDOTDIR:-$HOME}/.zshenv ]] && builtin source ${ZDOTDIR:-$HOME}/.zshenv
