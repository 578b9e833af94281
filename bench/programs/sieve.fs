\ The sieve of examples/sieve.ips, n times, word for word.
8192 constant groesse
create flags groesse allot
variable anzahl
variable letzte
: sieb
  flags groesse 1 fill 0 anzahl !
  groesse 2 do
    flags i + c@ if
      1 anzahl +! i letzte !
      i dup dup + groesse swap u+do
        0 flags i + c! dup
      +loop drop
    then
  loop ;
: bench ( n -- count ) 0 do sieb loop anzahl @ ;
