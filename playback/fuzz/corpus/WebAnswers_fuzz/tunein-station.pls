[playlist]
numberofentries=3
File1=http://{{CLOSED}}/stream
Title1=(#1 - 1/3) Test Station
Length1=-1
File2=http://{{SERVER_HOST}}/live
Title2=(#2 - 2/3) Test Station
Length2=-1
File3=http://{{SERVER_HOST}}/backup
Version=2
