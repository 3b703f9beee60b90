void main()
{
	gl_Position = gl_ProjectionMatrix*(gl_ModelViewMatrix*gl_Vertex);
}
//// fragment
void main()
{
	gl_FragColor = vec4(1.0);
}
