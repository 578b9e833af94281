\ Calls of small colon words: n x 4100 x 5.
: w 1 + ;
: w4 w w w w ;
: bench ( n -- sum ) 0 swap 0 do 4100 0 do w4 loop loop ;
