vs_1_1
dcl_position v0
mov oPos, c2147483647
m4x4 oD0, v0, c2147483646
