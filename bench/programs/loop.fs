\ Counted loop: i + over n x 30000 passes.
: bench ( n -- sum ) 0 swap 0 do 30000 0 do i + loop loop ;
