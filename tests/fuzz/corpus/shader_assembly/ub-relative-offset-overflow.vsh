vs_1_1
dcl_position v0
mov oPos, c[a0.x + 2147483647 + 2147483647]
