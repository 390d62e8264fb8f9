; Bulletins rotated into place, one group per redraw
BULL1.ANS BULLETIN.ANS
BULL1.ASC BULLETIN.ASC

; second set
BULL2.ANS BULLETIN.ANS
BULL2.ASC BULLETIN.ASC
