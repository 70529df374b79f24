vs_1_1
dcl_position0 v0
dcl_texcoord v1
dcl_1 v2
mov oPos, c[a0.x + 2147483647 + 2147483647]
mov oD0, c2147483647
m4x4 oPos, v0, c2147483646
