; The markers of the host word table (host.inc): its words lie between them.
bits 32

section .data$sgh_a data align=4
global sg_host_words_begin
sg_host_words_begin:

section .data$sgh_z data align=4
global sg_host_words_end
sg_host_words_end:
