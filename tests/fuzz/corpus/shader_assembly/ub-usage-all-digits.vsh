vs_1_1
dcl_1 v0
mov oPos, v0
