textures/s
{
{
map a.tga
tcMod scroll 3000000000 0
}
}
