# A manual page of doc/ as the Windows ZIP's text has it: a block between the comment lines
# .\" linux{ and .\" }linux is the Linux page's alone, a comment line .\"W TEXT is TEXT in the
# Windows text alone, and the page's footer names Windows.
/^\.\\" linux{$/,/^\.\\" }linux$/d
s/^\.\\"W //
s/^\.Os$/.Os Windows/
