# Hooks of an integrated local bash, sourced by the session's start file after the user's own
# start files. They report to the terminal in private messages signed with this session's mark
# and change the folder on the wish key. Nothing here runs an outside program; the user's
# PROMPT_COMMAND (text or list) and DEBUG trap stay in place and run as before.
if [[ -z ${ZORVIK_NO_INTEGRATION-} && -n ${ZORVIK_TERMINAL_DIR-} ]]; then

__zvik_mark='@@ZORVIK_MARK@@'
__zvik_hint='@@ZORVIK_NAME_HINT@@'
__zvik_ran=0
__zvik_armed=0
__zvik_st=0
__zvik_cwd=
__zvik_cwd_hex=
__zvik_hist=
__zvik_redraw=0
__zvik_refresh=0
__zvik_saved_line=
__zvik_saved_point=0
# The messages sent on every prompt and command, made once (the folder's when it changes).
__zvik_cwd_msg=
__zvik_prompt_msg=$'\e]7777;'"$__zvik_mark"$';prompt\a'
__zvik_idle_msg=$'\e]7777;'"$__zvik_mark"$';prompt;idle\a'
__zvik_preexec_msg=$'\e]7777;'"$__zvik_mark"$';preexec\a'

__zvik_send() { builtin printf '\e]7777;%s;%s\a' "$__zvik_mark" "$1"; }

# The prompt mark's name: "prompt;idle" when nothing waits on the terminal for the shell to read,
# so that the lines typed into the programs that ran are known to be gone. read -t 0 reads nothing.
__zvik_pm=prompt
__zvik_prompt_name() {
  if builtin read -t 0; then __zvik_pm=prompt; else __zvik_pm='prompt;idle'; fi
}

# REPLY = the bytes of $1 as lower-case hex digits.
__zvik_hex() {
  local LC_ALL=C s="$1" c i
  REPLY=
  for (( i = 0; i < ${#s}; i++ )); do
    builtin printf -v c '%02x' "'${s:i:1}"
    REPLY+=$c
  done
}

# REPLY = the bytes of $1 in standard Base64.
__zvik_b64() {
  local LC_ALL=C s="$1" t=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/
  local -i i n=${#1} a b c v
  REPLY=
  for (( i = 0; i < n; i += 3 )); do
    builtin printf -v a '%d' "'${s:i:1}"
    b=0; c=0
    (( i + 1 < n )) && builtin printf -v b '%d' "'${s:i+1:1}"
    (( i + 2 < n )) && builtin printf -v c '%d' "'${s:i+2:1}"
    (( v = (a << 16) | (b << 8) | c ))
    REPLY+=${t:v>>18:1}${t:(v>>12)&63:1}
    if (( i + 1 < n )); then REPLY+=${t:(v>>6)&63:1}; else REPLY+==; fi
    if (( i + 2 < n )); then REPLY+=${t:v&63:1}; else REPLY+==; fi
  done
}

# The folder's hex, made again only when the folder changed.
__zvik_cwd_update() {
  if [[ $PWD != "$__zvik_cwd" ]]; then
    local REPLY
    __zvik_hex "$PWD"
    __zvik_cwd=$PWD
    __zvik_cwd_hex=$REPLY
    __zvik_cwd_msg=$'\e]7777;'"$__zvik_mark;cwdx;$REPLY"$'\a'
  fi
}

__zvik_report_cwd() {
  __zvik_cwd_update
  __zvik_send "cwdx;$__zvik_cwd_hex"
}

# PROMPT_COMMAND when it holds nothing of the user's: the end of the last command, the folder and
# the prompt mark in one write. After the wish key the prompt it replaces is wiped first, and the
# fresh one is no new prompt to report.
__zvik_last() {
  __zvik_st=$?
  (( __zvik_redraw )) && { __zvik_prompt_full last; return; }
  [[ $PWD == "$__zvik_cwd" ]] || __zvik_cwd_update
  # The prompt mark as __zvik_prompt_name names it, without the call.
  if builtin read -t 0; then __zvik_pm=$__zvik_prompt_msg; else __zvik_pm=$__zvik_idle_msg; fi
  if (( __zvik_ran )); then
    builtin printf '\e]7777;%s;done;%s\a%s%s' "$__zvik_mark" $__zvik_st "$__zvik_cwd_msg" "$__zvik_pm"
  else
    builtin printf %s "$__zvik_cwd_msg$__zvik_pm"
  fi
  __zvik_ran=0 __zvik_refresh=0 __zvik_armed=1
  return $__zvik_st
}

# First of PROMPT_COMMAND beside the user's parts: the end of the last command and the folder.
__zvik_prompt() {
  __zvik_st=$?
  __zvik_prompt_full
}

# The same after the wish key, and for a PROMPT_COMMAND of the user's.
__zvik_prompt_full() {
  __zvik_armed=0
  __zvik_refresh=0
  if (( __zvik_redraw )); then
    builtin printf '\e[%dA\r\e[J' "$__zvik_redraw"
    __zvik_redraw=0
    __zvik_refresh=1
  fi
  local done=
  if (( __zvik_ran )); then
    done="\e]7777;$__zvik_mark;done;$__zvik_st\a"
    __zvik_ran=0
  fi
  __zvik_cwd_update
  if (( __zvik_refresh )) && [[ ${1-} == last ]]; then
    builtin printf "$done\e]7777;%s;cwdx;%s\a" "$__zvik_mark" "$__zvik_cwd_hex"
    __zvik_refresh=0
    __zvik_armed=1
  elif [[ ${1-} == last ]]; then
    # Nothing of the user's follows: the prompt mark goes in the same write.
    __zvik_prompt_name
    builtin printf "$done\e]7777;%s;cwdx;%s\a\e]7777;%s;%s\a" "$__zvik_mark" "$__zvik_cwd_hex" "$__zvik_mark" "$__zvik_pm"
    __zvik_armed=1
  else
    builtin printf "$done\e]7777;%s;cwdx;%s\a" "$__zvik_mark" "$__zvik_cwd_hex"
  fi
  return $__zvik_st
}

# Last of PROMPT_COMMAND: the user's parts have run and the prompt comes next; from here on,
# the next command the DEBUG trap sees is the user's.
__zvik_arm() {
  if (( ! __zvik_refresh )); then
    __zvik_prompt_name
    __zvik_send "$__zvik_pm"
  fi
  __zvik_refresh=0
  __zvik_armed=1
  return $__zvik_st
}

# The line about to run is the newest history entry ("<number>\t <text>"), passed through a
# file in the session folder rather than a subshell. An entry number seen before means the
# line did not go into the history (a leading space, history off): no text then.
# The file stays open for appending and for reading on two descriptors of this shell (closed
# in the commands it runs), so each entry costs a write and a read, not two opens; the reader
# goes on where it stopped, at the start of the entry just written, and reads to the file's
# end. When it has grown or a descriptor went missing, both are opened afresh on an empty file.
__zvik_hist_w=
__zvik_hist_r=
__zvik_hist_bytes=0
__zvik_e=
__zvik_h=
__zvik_n=
__zvik_hist_open() {
  local f="$ZORVIK_TERMINAL_DIR/bash/last"
  { [[ -n $__zvik_hist_w ]] && exec {__zvik_hist_w}>&-; } 2>/dev/null
  { [[ -n $__zvik_hist_r ]] && exec {__zvik_hist_r}<&-; } 2>/dev/null
  __zvik_hist_w= __zvik_hist_r= __zvik_hist_bytes=0
  # Inside braces: a redirection of the function itself would close the two again on return.
  { exec {__zvik_hist_w}>"$f" {__zvik_hist_r}<"$f"; } 2>/dev/null
}

# bash copies a function's whole body each time it calls it: the paths taken on every prompt
# and command stay short, and what they seldom need lives in functions of its own. The DEBUG
# trap calls this one directly while a line waits; it is true when the user's own trap should
# run for this command (any but ours).
# No redirection of the error output on this road: each costs the shell an open and four
# descriptor calls. Writing and reading the entry say nothing while both descriptors are open;
# when one went (the user closed it), the shell names the failure once and a fresh pair takes
# over. mapfile reads a file in blocks. The entry and its number live in variables of the hooks'
# own rather than locals: each local is one more builtin the body runs.
__zvik_preexec() {
  # While completing (COMP_LINE set), the user's trap runs and nothing is reported.
  case ${COMP_LINE:+/}:$BASH_COMMAND in /*) return 0 ;; :__zvik_*) return 1 ;; esac
  __zvik_armed=0 __zvik_ran=1 __zvik_e=
  { (( __zvik_hist_bytes < 65536 && __zvik_hist_r )) && builtin fc -l -0 >&"$__zvik_hist_w" &&
    builtin mapfile -d '' -u "$__zvik_hist_r" __zvik_e; } || __zvik_hist_reopen
  __zvik_h=${__zvik_e-} __zvik_n=${__zvik_h%%[!0-9]*} __zvik_hist_bytes=$(( __zvik_hist_bytes + ${#__zvik_h} ))
  __zvik_h=${__zvik_h#"$__zvik_n"$'\t'} __zvik_h=${__zvik_h# } __zvik_h=${__zvik_h%$'\n'}
  # A line without control characters goes as it stands; only one with them is encoded.
  if [[ -n $__zvik_n && $__zvik_n != "$__zvik_hist" && -n $__zvik_h && $__zvik_h != *[[:cntrl:]]* ]]; then
    __zvik_hist=$__zvik_n
    builtin printf '\e]7777;%s;cmdt;%s\a%s' "$__zvik_mark" "$__zvik_h" "$__zvik_preexec_msg"
  else
    __zvik_send_odd
  fi
  __zvik_h= __zvik_e=
  return 0
}

# The newest entry written to a scratch file opened afresh and read back into __zvik_e.
__zvik_hist_reopen() {
  __zvik_e=()
  __zvik_hist_open
  { [[ -n $__zvik_hist_r ]] && builtin fc -l -0 >&"$__zvik_hist_w" &&
      builtin mapfile -d '' -u "$__zvik_hist_r" __zvik_e; } 2>/dev/null
}

# The rest of __zvik_preexec: no entry, one seen before (the line did not go into the history),
# an empty text (nothing but the mark follows) or one with control characters, encoded.
__zvik_send_odd() {
  if [[ -z $__zvik_n || $__zvik_n == "$__zvik_hist" ]]; then
    builtin printf %s "$__zvik_preexec_msg"
    return 0
  fi
  __zvik_hist=$__zvik_n
  if [[ -z $__zvik_h ]]; then
    builtin printf %s "$__zvik_preexec_msg"
    return 0
  fi
  local REPLY
  __zvik_b64 "$__zvik_h"
  builtin printf '\e]7777;%s;cmd;%s\a%s' "$__zvik_mark" "$REPLY" "$__zvik_preexec_msg"
}

# The DEBUG trap's first step beside a trap of the user's; true when theirs should run.
__zvik_debug() {
  if (( __zvik_armed )); then
    __zvik_preexec
  else
    case $BASH_COMMAND in __zvik_*) return 1 ;; esac
  fi
}

# The wish key: the folder named in the wish file, read byte for byte. The line is set aside and
# an empty one accepted, so that a fresh prompt names the new folder; then the line comes back.
__zvik_wish() {
  local d= f="$ZORVIK_TERMINAL_DIR/cd" p
  [[ -r $f ]] && IFS= read -r -d '' d < "$f" 2>/dev/null
  __zvik_saved_line=$READLINE_LINE
  __zvik_saved_point=$READLINE_POINT
  READLINE_LINE=
  READLINE_POINT=0
  # The rows of the prompt shown now, which the fresh one replaces.
  p=${PS1@P}
  p=${p//[!$'\n']/}
  __zvik_redraw=$(( ${#p} + 1 ))
  if [[ -n $d ]] && builtin cd -- "$d" 2>/dev/null; then
    __zvik_report_cwd
  fi
}

__zvik_restore() {
  READLINE_LINE=$__zvik_saved_line
  READLINE_POINT=$__zvik_saved_point
  __zvik_saved_line=
  __zvik_saved_point=0
}

if [[ ${PROMPT_COMMAND@a} == *a* ]]; then
  PROMPT_COMMAND=(__zvik_prompt "${PROMPT_COMMAND[@]}" __zvik_arm)
elif [[ -n ${PROMPT_COMMAND-} ]]; then
  PROMPT_COMMAND="__zvik_prompt"$'\n'"$PROMPT_COMMAND"$'\n'"__zvik_arm"
else
  PROMPT_COMMAND=__zvik_last
fi

# The user's DEBUG trap as the start file saw it ("trap -- '...' DEBUG"), run after ours.
__zvik_p=
if [[ -n ${__zvik_prior_debug-} ]]; then
  __zvik_p=${__zvik_prior_debug#"trap -- '"}
  __zvik_p=${__zvik_p%"' DEBUG"}
  __zvik_p=${__zvik_p//"'\\''"/"'"}
fi
# Without one the trap is a single test while no line waits: bash parses the trap's text anew
# before each command it runs.
if [[ -n $__zvik_p ]]; then
  __zvik_debug_trap_cmd='if __zvik_debug; then '"$__zvik_p"$'\n''fi'
else
  __zvik_debug_trap_cmd='(( !__zvik_armed )) || __zvik_preexec || :'
fi
unset __zvik_p

# The wish key runs the change, an empty line for a fresh prompt, and the line's return.
for __zvik_k in emacs vi-insert vi-command; do
  bind -m $__zvik_k -x '"\e[7776~": __zvik_wish' 2>/dev/null
  bind -m $__zvik_k '"\e[7774~": accept-line' 2>/dev/null
  bind -m $__zvik_k -x '"\e[7775~": __zvik_restore' 2>/dev/null
  bind -m $__zvik_k '"\e[7777~": "\e[7776~\e[7774~\e[7775~"' 2>/dev/null
done
unset __zvik_k

__zvik_send "hello;2"
fi
