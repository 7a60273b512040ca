#!/bin/sh
# What the helpers of clients/serve_process.sh signal at exit: only the
# processes that are still this shell's own children, as they were
# started. A child reaped by reap_child leaves the lists and hands back its
# exit status; a PID left in the lists whose process is no longer the child
# started under it (a process of another parent now, or another child of
# this shell) is left alone, as a PID given out again after its process
# ended must be; a child still running is stopped. No arguments.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/cli_checks.sh"
. "$here/clients/serve_process.sh"

listed() { case " $started_pids $other_pids " in *" $1 "*) true ;; *) false ;; esac; }

# running PID START: the process started at START still has PID and has
# not ended, whoever's child it is.
running() { child_stat "$1" && [ "$cs_start" = "$2" ] && [ "$cs_state" != Z ]; }

# A short-lived child, reaped as the scripts reap their clients.
sh -c 'exit 3' &
short=$!
keep_child "$short"
listed "$short" || fail "a child just started is not listed"
reap_child "$short"
status=$?
[ $status -eq 3 ] || fail "reap_child answered $status for a child that exited 3"
listed "$short" && fail "a reaped child is still listed"

# Three processes that wait on a pipe this shell holds open and end when
# it is closed, so that none of them needs a signal to end: a child of a
# subshell (a process of another parent) and another child of this shell,
# each listed under its PID as if an earlier child had had it, and a child
# kept as the scripts keep their clients.
mkfifo hold
exec 3<>hold
(
  cat <hold >/dev/null &
  echo $! >stranger.pid
  wait $!
) 3>&- &
holder=$!
cat <hold >/dev/null 3>&- &
sibling=$!
cat <hold >/dev/null 3>&- &
own=$!
keep_child "$own"
child_stat "$own" && own_start=$cs_start
t=0
while [ ! -s stranger.pid ] && [ $t -lt 100 ]; do
  sleep 0.1
  t=$((t + 1))
done
stranger=$(cat stranger.pid)
child_stat "$stranger" && stranger_start=$cs_start
[ "$cs_ppid" = "$holder" ] || fail "the subshell's child has parent $cs_ppid, not the subshell $holder"
child_stat "$sibling" && sibling_start=$cs_start
eval "sp_start_$stranger=\$stranger_start sp_start_$sibling=\$((sibling_start - 1))"
other_pids="$other_pids $stranger $sibling"

stop_all
running "$own" "$own_start" && fail "stop_all left this shell's running child $own running"
running "$stranger" "$stranger_start" || fail "stop_all ended $stranger, a process of another parent"
running "$sibling" "$sibling_start" || fail "stop_all ended $sibling, a child started after the one listed under its PID"
listed "$own" && fail "a child stop_all stopped is still listed"

# Closing the pipe ends the others; each must end of itself (exit 0), not
# by a signal.
exec 3>&-
wait "$holder"
status=$?
[ $status -eq 0 ] || fail "the process of another parent ended with $status, not 0 at the pipe's end"
wait "$sibling"
status=$?
[ $status -eq 0 ] || fail "the other child of this shell ended with $status, not 0 at the pipe's end"
forget_child "$stranger"
forget_child "$sibling"
finish
