# Hooks of an integrated local zsh, sourced by the .zshrc wrapper after the user's own .zshrc.
# They report to the terminal in private messages signed with this session's mark, change the
# folder on the wish key and give the pane words ~o ~l ~r to the commands that name them.
# Nothing here runs an outside program; the user's own hooks stay in place and run as before.
[[ -n ${ZORVIK_NO_INTEGRATION-} || -z ${ZORVIK_TERMINAL_DIR-} ]] && return 0

typeset -g __zvik_mark='@@ZORVIK_MARK@@'
typeset -g __zvik_hint='@@ZORVIK_NAME_HINT@@'
typeset -g __zvik_ran=0 __zvik_marked=0 __zvik_line=$'\0' __zvik_cwd= __zvik_cwd_hex= __zvik_cwd_msg=
typeset -g __zvik_prompt_msg=$'\e]7777;'$__zvik_mark$';prompt\a' __zvik_preexec_msg=$'\e]7777;'$__zvik_mark$';preexec\a'
# The prompt mark when nothing waits on the terminal for the shell to read: the lines typed into
# the programs that ran are known to be gone. zselect looks without reading; without it, the
# plain mark.
typeset -g __zvik_idle_msg=$'\e]7777;'$__zvik_mark$';prompt;idle\a' __zvik_select=0
typeset -ga __zvik_ready
zmodload -F zsh/zselect b:zselect 2>/dev/null && __zvik_select=1
typeset -ga __zvik_panes_empty
# The pane words set as named folders for the command that names them, with their folders.
typeset -gA __zvik_panes_dirs

__zvik_send() { builtin printf '\e]7777;%s;%s\a' "$__zvik_mark" "$1"; }

# REPLY = the bytes of $1 as lower-case hex digits.
# One printf for all bytes: the format repeats for each argument, and 'c gives the code of c.
__zvik_hex() {
  emulate -L zsh -o no_multibyte
  REPLY=
  [[ -n $1 ]] && builtin printf -v REPLY '%02x' "'"${^${(s::)1}}
}

# REPLY = the bytes of $1 in standard Base64.
__zvik_b64() {
  emulate -L zsh -o no_multibyte
  local s=$1 t=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ x
  local -i i n=${#1} a b c v
  REPLY=
  for (( i = 1; i <= n; i += 3 )); do
    x=${s[i]}; (( a = #x ))
    b=0; c=0
    if (( i + 1 <= n )); then x=${s[i+1]}; (( b = #x )); fi
    if (( i + 2 <= n )); then x=${s[i+2]}; (( c = #x )); fi
    (( v = (a << 16) | (b << 8) | c ))
    REPLY+=${t[(v>>18)+1]}${t[((v>>12)&63)+1]}
    if (( i + 1 <= n )); then REPLY+=${t[((v>>6)&63)+1]}; else REPLY+==; fi
    if (( i + 2 <= n )); then REPLY+=${t[(v&63)+1]}; else REPLY+==; fi
  done
}

__zvik_report_cwd() {
  __zvik_cwd_changed
  builtin print -rn -- "$__zvik_cwd_msg"
}

# The pane names file: three paths, each ended by a zero byte (other, left, right).
__zvik_read_panes() {
  emulate -L zsh
  local o= l= r= f=$ZORVIK_TERMINAL_DIR/panes n
  if [[ -r $f ]]; then
    { IFS= read -r -d '' o; IFS= read -r -d '' l; IFS= read -r -d '' r } < $f 2>/dev/null
  fi
  __zvik_panes_empty=()
  for n in o l r; do
    # A named folder of the user's own keeps its name: the pane word yields to it.
    (( ${+nameddirs[$n]} && ! ${+__zvik_panes_dirs[$n]} )) && continue
    if [[ -n ${(P)n} ]]; then
      hash -d -- "$n=${(P)n}"
      __zvik_panes_dirs[$n]=${(P)n}
    else
      unhash -d -- $n 2>/dev/null
      unset "__zvik_panes_dirs[$n]"
      __zvik_panes_empty+=($n)
    fi
  done
}

# The first prompt hook: the end of the last command, the folder and, when no hook of the
# user's follows, the prompt mark, in one write of texts made beforehand. It calls no further
# function unless the folder changed or hooks of the user's follow, and nothing in it depends on
# the user's options, so it sets none. The shell runs each function at a price (a scope, a heap
# of its own): without hooks of the user's this is the only one before the prompt.
# zselect looks without reading whether typed input waits; it says nothing when there is none,
# so it needs no redirection (each costs the shell an open and four descriptor calls).
__zvik_precmd() {
  local st=$?
  [[ $PWD == "$__zvik_cwd" ]] || __zvik_cwd_changed
  __zvik_line=$'\0'
  # The pane words serve the command that named them only: as named folders they would change
  # how the prompt's %~ shortens paths.
  (( ${#__zvik_panes_dirs} )) && __zvik_panes_forget
  local out=$__zvik_cwd_msg
  if (( __zvik_ran )); then
    out=$'\e]7777;'$__zvik_mark';done;'$st$'\a'$out
    __zvik_ran=0
  fi
  if (( ${#precmd_functions} != 1 )); then
    builtin print -rn -- "$out"
    __zvik_order
  elif (( __zvik_select )) && ! zselect -t 0 -a __zvik_ready -r 0; then
    builtin print -rn -- "$out$__zvik_idle_msg"
  else
    builtin print -rn -- "$out$__zvik_prompt_msg"
  fi
}

# Writes $1 and the prompt mark.
__zvik_mark_prompt() {
  if (( __zvik_select )) && ! zselect -t 0 -a __zvik_ready -r 0; then
    builtin print -rn -- "$1$__zvik_idle_msg"
  else
    builtin print -rn -- "$1$__zvik_prompt_msg"
  fi
}

__zvik_cwd_changed() {
  local REPLY
  __zvik_hex "$PWD"
  __zvik_cwd=$PWD __zvik_cwd_hex=$REPLY
  __zvik_cwd_msg=$'\e]7777;'$__zvik_mark';cwdx;'$REPLY$'\a'
}

# Only the entries that still name what the pane words set: one the command itself defined
# under the same name is the user's.
__zvik_panes_forget() {
  emulate -L zsh
  local n
  for n in ${(k)__zvik_panes_dirs}; do
    [[ ${nameddirs[$n]-} == "${__zvik_panes_dirs[$n]}" ]] && unhash -d -- $n 2>/dev/null
  done
  __zvik_panes_dirs=()
}

# With hooks of the user's, the prompt mark comes from the last hook. One the user added after the
# last prompt runs after it this once: the mark goes now, and from the next prompt on ours is last.
__zvik_order() {
  emulate -L zsh
  if [[ ${precmd_functions[-1]} == __zvik_prompt ]]; then
    __zvik_marked=0
  else
    __zvik_mark_prompt
    __zvik_marked=1
    precmd_functions=(__zvik_precmd ${precmd_functions:#__zvik_(precmd|prompt)} __zvik_prompt)
  fi
}

# The last prompt hook when the user has some: theirs have run, the prompt comes next.
__zvik_prompt() {
  if (( __zvik_marked )); then
    __zvik_marked=0
  else
    __zvik_mark_prompt
  fi
}

__zvik_preexec() {
  # Only a line with a tilde can name a pane folder.
  if [[ $1 == *\~* ]]; then
    emulate -L zsh -o extended_glob
    local n p
    __zvik_read_panes
    for n in $__zvik_panes_empty; do
      # The pattern as a text: the shell parses this function under the user's options, and
      # with some of them (sh_glob) a pattern with parentheses would not parse at all.
      p='(|*[^[:alnum:]_\\])\~'$n'(|[^[:alnum:]_]*)'
      if [[ $1 == $~p ]]; then
        builtin print -ru2 -- "${__zvik_hint//@@NAME@@/~$n}"
      fi
    done
  fi
  # A line without control characters goes as it stands; only one with them is encoded.
  if [[ -z $1 ]]; then
    builtin print -rn -- "$__zvik_preexec_msg"
  elif [[ $1 != *[[:cntrl:]]* ]]; then
    builtin print -rn -- $'\e]7777;'"$__zvik_mark;cmdt;$1"$'\a'"$__zvik_preexec_msg"
  else
    local REPLY
    __zvik_b64 "$1"
    builtin print -rn -- $'\e]7777;'"$__zvik_mark;cmd;$REPLY"$'\a'"$__zvik_preexec_msg"
  fi
  __zvik_ran=1
}

# Each redraw with a changed line reports it, as it stands when it holds no control character.
# While typed keys wait (a paste, keys faster than the shell) the redraw after the last reports,
# even a line equal to the last one reported: the keys in between were consumed all the same.
# A line just accepted is not reported: its text follows as the command's.
__zvik_redraw() {
  if (( PENDING )); then
    __zvik_line=$'\0'
    return 0
  fi
  [[ $BUFFER == "$__zvik_line" || $LASTWIDGET == accept-line ]] && return 0
  __zvik_line=$BUFFER
  if [[ $BUFFER != *[[:cntrl:]]* ]]; then
    builtin print -rn -- $'\e]7777;'"$__zvik_mark;linet;$BUFFER"$'\a'
    return 0
  fi
  emulate -L zsh -o no_multibyte
  local h
  builtin printf -v h '%02x' "'"${^${(s::)BUFFER}}
  builtin printf '\e]7777;%s;linex;%s\a' "$__zvik_mark" "$h"
}

# The wish key: the folder named in the wish file, read byte for byte.
__zvik_wish() {
  emulate -L zsh
  local d= f=$ZORVIK_TERMINAL_DIR/cd
  [[ -r $f ]] && { IFS= read -r -d '' d < $f } 2>/dev/null
  if [[ -n $d ]] && builtin cd -- "$d" 2>/dev/null; then
    __zvik_report_cwd
  fi
  zle reset-prompt
}

() {
  emulate -L zsh -o extended_glob
  # First, so that it sees the exit status of the command before any other hook runs.
  typeset -ga precmd_functions
  precmd_functions=(__zvik_precmd ${precmd_functions:#__zvik_(precmd|prompt)})
  (( ${#precmd_functions} == 1 )) || precmd_functions+=(__zvik_prompt)
  # What add-zsh-hook would do, without loading it.
  typeset -ga preexec_functions
  preexec_functions=(${preexec_functions:#__zvik_preexec} __zvik_preexec)
  # Without a hook of the user's there, the widget itself: no dispatcher runs on each redraw.
  # A hook the user adds later takes ours along.
  if (( ${+widgets[zle-line-pre-redraw]} )); then
    autoload -Uz add-zle-hook-widget
    add-zle-hook-widget zle-line-pre-redraw __zvik_redraw
  else
    zle -N zle-line-pre-redraw __zvik_redraw
  fi
  zle -N __zvik_wish
  local keymap
  for keymap in emacs viins vicmd; do
    bindkey -M $keymap '\e[7777~' __zvik_wish
  done
  __zvik_send "hello;3"
  __zvik_send "panes;1"
}
