# A manual page of doc/ as the Windows ZIP's text has it: a block between the comment lines
# .\" linux{ and .\" }linux is the Linux page's alone, a comment line .\"W TEXT is TEXT in the
# Windows text alone, and the page's footer names Windows.
/^\.\\" linux{$/,/^\.\\" }linux$/d
s/^\.\\"W //
s/^\.Os$/.Os Windows/
# The pages' references to one another: where a reader is sent to read (SEE ALSO, "see",
# "listed in") they name the ZIP's text files; elsewhere they name the programs.
/^\.Sh SEE ALSO$/,/^\.Sh /{
  s/^\.Xr tovikcfg 1/.Pa TOVIKCFG.TXT/
  s/^\.Xr tovik 1/.Pa TOVIK.TXT/
  s/^\.Xr tovik 5/.Pa TOVIKDAT.TXT/
}
/\(see\|listed in\)$/{
  n
  s/^\.Xr tovikcfg 1/.Pa TOVIKCFG.TXT/
  s/^\.Xr tovik 1/.Pa TOVIK.TXT/
  s/^\.Xr tovik 5/.Pa TOVIKDAT.TXT/
}
s/see Xr tovikcfg 1/see Pa TOVIKCFG.TXT/g
s/see Xr tovik 1/see Pa TOVIK.TXT/g
s/Xr tovik 5/Pa TOVIKDAT.TXT/g
s/Xr tovikcfg 1/Nm tovikcfg/g
s/Xr tovik 1/Nm tovik/g
