\ Recursive fib 30 through a forwarding word, n times.
variable fibv
: fib' fibv @ execute ;
: fib dup 2 u>= if dup 1- fib' swap 2 - fib' + then ;
' fib fibv !
: bench ( n -- sum ) 0 swap 0 do 30 fib + loop ;
